#pragma once
// The command exchange: send one command line, collect the board's reply, log both. A Qt
// shell around FramingCore (framing_core.h), which holds every framing rule: a reply ends
// 100 ms after its last byte was seen and never before 100 ms after the command's last byte
// can have left the line (a line with a reply wait, over a network, holds a reply without
// bytes open that long instead), or at once at 255 bytes; bytes that no command waits for
// are logged as their own "[<] " lines and never become the reply of a later command; bytes
// still unframed when a command is about to be sent are logged first; every byte is logged
// once, in order.
//
// Nothing here waits. run() queues commands and returns at once; the exchange is driven by
// the line's receive event, the line's loss and one deadline timer (ReplyTimer), each
// handled from the caller's event loop. A reply framed sends the next command at once, from
// the handler that framed it. The timer's tick first takes up what the device already
// holds: after a stall of the thread the tick can be handled before the receive event of
// bytes that came in time, and those bytes start their silence when seen.
//
// Runs: run(commands, onReply, onEnd) queues the commands as one run. Its commands go out
// one after the other, each once the reply of the one before is in, and nothing of another
// run comes between them; onReply gets each command's transaction, and may add commands
// to the run in progress with follow(). onEnd gets how the run ended, once: every command
// answered, a failure (a write that failed, a line that was lost, the port not open), or
// the exchange shut down. A run without onEnd reports a failure through commandFailed().
//
// Lanes: each run goes into a lane (0 unless given), and the lanes take turns: after a run
// of one lane the next run comes from the next lane that holds one, and within a lane runs
// keep their order. A flood of runs in one lane makes a run of another wait behind one
// run of it at most. A task (runTask) takes a turn like a run, without a command: the
// opening of a port, which must not happen while a command waits for its reply. runNext()
// puts a run ahead of every queued one, the next to start whatever the lanes' turn: from a
// task, the run that must follow it at once (the states read on opening).
//
// A lost line ends the run in progress (with the command cut short) and every run queued
// behind it with the loss's message; a loss while nothing runs goes out through
// commandFailed(). shutDown() ends the run in progress and every queued run at once, and
// makes every later run end before it sends anything. Either way the bytes received by then
// are logged first, at once, and the part of a reply among them goes with the command cut.
//
// Callbacks (onReply, onEnd, a task) run from the exchange's own handlers: they may call
// run(), follow() and shutDown(), but must not destroy the exchange (deleteLater() it).
//
// Traffic log: lineLogged() carries each line as exact bytes, "[>] " + the command's bytes
// handed to the line (closing CR included) or "[<] " + the bytes received, and, for the
// reply of a command, when that command was handed to the line and when the reply was
// framed: how long the board took is known here, where both moments are taken.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "link/framing_core.h"
#include "link/reply_timer.h"

namespace relay::link {

class LineSource;

// One command's exchange as a front end sees it. Times are monotonic nanoseconds
// (std::chrono::steady_clock): when the command was handed to the port, and when its reply
// was framed (0 for a command whose reply was cut short).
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

// How a run ended.
struct RunEnd {
    // Empty when every command of the run got its reply; else for the operator.
    QString failure;
    // Ended by shutDown(): nothing more is sent.
    bool shutDown = false;
    // The command whose exchange the end cut short, as far as it was handed to the line (all
    // of it, or the part a failed write took), with what had come of its reply by then and
    // framedNs 0; none when no command was cut.
    std::optional<Transaction> cut;

    bool ok() const { return failure.isEmpty() && !shutDown; }
};

class Exchange : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxReply = FramingCore::kMaxReply;
    static constexpr std::chrono::milliseconds kSilence = FramingCore::kSilence;
    static constexpr char kSentPrefix[] = "[>] ";
    static constexpr char kReceivedPrefix[] = "[<] ";

    using OnReply = std::function<void(const Transaction& transaction)>;
    using OnEnd = std::function<void(const RunEnd& end)>;
    // A task gets `done`, to call once it has ended (at once or later); the next turn waits
    // for it.
    using Task = std::function<void(std::function<void()> done)>;

    // Over the line of `source`, framed on `timer` and its clock.
    Exchange(LineSource& source, ReplyTimer& timer, QObject* parent = nullptr);
    ~Exchange() override;

    void run(const QByteArray& command, OnReply onReply = {}, OnEnd onEnd = {}, int lane = 0);
    void run(const QList<QByteArray>& commands, OnReply onReply = {}, OnEnd onEnd = {},
             int lane = 0);
    // From onReply: `commands` go out next in the run in progress, before the rest of it.
    void follow(const QList<QByteArray>& commands);
    void runTask(Task task, int lane = 0);
    // The next run to start, before every queued one; it counts as a turn of `lane`.
    void runNext(const QList<QByteArray>& commands, OnReply onReply = {}, OnEnd onEnd = {},
                 int lane = 0);

    // Ends the run in progress and every queued one (onEnd told: shut down), and makes every
    // later run end before sending anything.
    void shutDown();

    // A command waits for its reply.
    bool waiting() const { return awaiting_; }
    // Nothing runs and nothing is queued.
    bool idle() const;
    bool isShutDown() const { return shutDown_; }

    // The last command sent (kept after its exchange), and the timer of the silence: set
    // while a deadline of the framing is due, idle otherwise.
    const QByteArray& lastCommand() const { return lastCommand_; }
    const ReplyTimer& timer() const { return timer_; }

signals:
    // A run of `lane` becomes the one in progress, before its first command is sent (a
    // front end that keeps who asked for each run knows whose lines come next).
    void runStarted(int lane);
    void lineLogged(const QByteArray& line, const relay::link::LineTiming& timing = {});
    // A run without onEnd failed, or the port was lost while nothing ran. The message is
    // for the operator; sent once per failure.
    void commandFailed(const QString& message);

private:
    using Clock = FramingCore::Clock;
    struct Run {
        QList<QByteArray> commands;
        OnReply onReply;
        OnEnd onEnd;
        Task task;
    };

    void queue(Run run, int lane, bool next = false);
    bool takeNext(Run& run, int& lane);
    void pump();
    void startTask();
    void sendNext();
    void sendCommand(const QByteArray& command);
    void onBytesArrived();
    void onDeadline();
    void takeUpWhatTheLineHolds();
    void takeUpStaleBytes();
    void publish();
    void replied();
    void end(RunEnd how);
    void endQueued(const RunEnd& how);
    void endCutShort(RunEnd how, bool awaited, const QByteArray& received);
    void tell(const Run& run, const RunEnd& how, bool quiet = false);
    void onLineLost(const QString& message);
    QByteArray logWhatCameBeforeTheEnd(bool emptyReply);
    void endQueuedOnLoss(const QString& message);
    void endFailedWrite(RunEnd how);

    LineSource& source_;
    ReplyTimer& timer_;
    FramingCore framing_;
    // QList, not std::deque: an empty one allocates nothing, and a board has a few lanes.
    std::vector<QList<Run>> lanes_;
    size_t nextLane_ = 0;
    std::optional<Run> current_;
    quint64 taskTurn_ = 0;  // a task's done() counts only for its own turn
    bool awaiting_ = false;
    bool pumping_ = false;
    bool writing_ = false;  // a command's write is under way
    std::optional<QString> lostDuringWrite_;
    bool shutDown_ = false;
    QByteArray lastCommand_;
    QByteArray handed_;  // what the log says went to the line of the command awaited
    Clock::time_point sentAt_{};
    std::optional<Transaction> replied_;
};

}  // namespace relay::link
