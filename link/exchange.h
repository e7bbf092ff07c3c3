#pragma once
// The command exchange: send one command line, collect the board's reply, log both. A Qt
// shell around FramingCore (framing_core.h), which holds every framing rule: a reply ends
// 100 ms after its last byte was seen and never before 100 ms after the command's last byte
// can have left the line (a line with a reply wait, over a network, holds a reply without
// bytes open that long instead), or at once at 255 bytes, so that rx_buffer always keeps a
// closing zero; bytes that no command waits for are logged as their own "[<] " lines and never
// become the reply of a later command; bytes still unframed when a command is about to be
// sent are logged first; every byte is logged once, in order.
//
// The shell feeds the core from the line's receive event (VaComm1RxChar), stamped with the
// moment they are seen on the timer's clock, and keeps the timer Timer1 set for the core's
// next deadline. Its tick (Timer1Timer) first takes up what the device already holds: after
// a stall of the thread the tick can be handled before the receive event of bytes that came
// in time, and those bytes start their silence when seen.
//
// One way in: transact() sends one command and returns it with its reply, and run() queues
// commands with what to do with each reply. The wait runs a nested event loop on the window
// thread, so the window stays live and clicks arrive during it; it blocks while nothing
// happens (no busy loop). A front end whose clicks can come during a wait therefore starts
// its commands through run(): a command started while another runs is carried out after it,
// in the order started, so "[>] "/"[<] " pairs never interleave and no wait is left without
// its timer. transact() called while another command waits is refused.
//
// Traffic log: lineLogged() carries each line as exact bytes, "[>] " + the command's bytes
// handed to the line (closing CR included) or "[<] " + the bytes received, and, for the
// reply of a command, when that command was handed to the line and when the reply was
// framed: how long the board took is known here, where both moments are taken.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "link/framing_core.h"
#include "link/window_timer.h"

class QEventLoop;

namespace relay::link {

class LineSource;

// One command's exchange as a front end sees it. Times are monotonic nanoseconds
// (std::chrono::steady_clock): when the command was handed to the port, and when its reply
// was framed.
struct Transaction {
    QByteArray command;
    QByteArray reply;
    qint64 sentNs = 0;
    qint64 framedNs = 0;
};

// The times of a logged line, monotonic nanoseconds as in Transaction; both are 0 for a
// line that is no reply (a command sent, bytes that no command waited for).
struct LineTiming {
    qint64 sentNs = 0;
    qint64 framedNs = 0;

    bool isReply() const { return framedNs != 0; }
    qint64 replyTookNs() const { return framedNs - sentNs; }
};

class Exchange : public QObject {
    Q_OBJECT

public:
    static constexpr int kBufferSize = 256;
    static constexpr int kMaxReply = FramingCore::kMaxReply;
    static constexpr std::chrono::milliseconds kSilence = FramingCore::kSilence;
    static constexpr char kSentPrefix[] = "[>] ";
    static constexpr char kReceivedPrefix[] = "[<] ";

    // What a front end does with a command's reply once it is in.
    using OnReply = std::function<void(const Transaction& transaction)>;

    // Over the line of `source`, framed on the system's own timer.
    explicit Exchange(LineSource& source, QObject* parent = nullptr);
    // The same on a timer and clock that the caller keeps (a test's).
    Exchange(LineSource& source, WindowTimer& timer, QObject* parent = nullptr);
    ~Exchange() override;

    // Sends `command`, waits for its reply, logs both lines, and returns the command with its
    // reply and times. Throws Error when the write fails (only the bytes the system took are
    // logged, and no reply is awaited), when the line is lost during the wait (what came is
    // logged first) or when another command waits already; ShutDown once shutDown() was
    // called.
    Transaction transact(const QByteArray& command);

    // Runs the command now, or, while another command runs, after it and after every command
    // started before it; `onReply` then gets its transaction. A list of commands runs as one:
    // one after the other, nothing started meanwhile in between, and an error in one ends the
    // rest. Error and ShutDown thrown by a command or its onReply end that run() only: an
    // Error's message goes out through commandFailed().
    void run(const QByteArray& command, OnReply onReply = {});
    void run(const QList<QByteArray>& commands, OnReply onReply);

    // For closing: drops what is queued, ends a wait in progress, and makes every later
    // command end (ShutDown) before sending anything.
    void shutDown();

    bool waiting() const { return inExchange_; }
    bool isShutDown() const { return shutDown_; }

    // The last command sent (kept after its exchange), and the timer of the silence: set
    // while a deadline of the framing is due, idle otherwise.
    const QByteArray& tx_command() const { return tx_command_; }
    const WindowTimer& Timer1() const { return *timer_; }

signals:
    void lineLogged(const QByteArray& line, const relay::link::LineTiming& timing = {});
    // A command ended with an error, or the port was lost while no command waited. The
    // message is for the operator; shown once per failure.
    void commandFailed(const QString& message);

private:
    using Clock = FramingCore::Clock;
    struct Job {
        QList<QByteArray> commands;
        OnReply onReply;
    };

    void wire();
    QByteArray ExchangeCommand();
    void VaComm1RxChar();
    void Timer1Timer();
    void sendCommand();
    void takeUpWhatTheLineHolds();
    void takeUpStaleBytes();
    void publish();
    void takeReply(const FramingCore::Line& reply);
    void onLineLost(const QString& message);
    void runQueued();
    void runJob(const Job& job);

    LineSource& source_;
    std::unique_ptr<WindowTimer> ownTimer_;
    WindowTimer* timer_ = nullptr;
    FramingCore framing_;
    // The exchange state: the command being sent, the reply framed for it (rx_ready set,
    // rx_count bytes in rx_buffer, which keeps a closing zero).
    QByteArray tx_command_;
    std::array<char, kBufferSize> rx_buffer{};
    quint8 rx_ready = 0;
    int rx_count = 0;
    Clock::time_point sentAt_{};
    Clock::time_point framedAt_{};
    bool inExchange_ = false;
    bool shutDown_ = false;
    bool running_ = false;
    QString lostMessage_;
    QEventLoop* waitLoop_ = nullptr;
    std::deque<Job> queue_;
};

}  // namespace relay::link
