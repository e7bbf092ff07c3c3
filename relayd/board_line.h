#pragma once
// The side of a board that talks to it: its port, its exchange (link/exchange.h), the
// reopening with backoff and the poll. Board (board.h) owns it and hears it through direct
// signals. Every board runs on the event loop of relayd's one thread, beside the HTTP side
// and MQTT: nothing here waits for a reply. A job is queued as one run of the exchange and
// goes on from the exchange's handlers (a reply framed, the silence's deadline, the line's
// loss), so one board's wait never holds another board's replies or writes.
//
// Jobs: run(source, commands, done) queues the command lines as one job in the source's lane
// of the exchange (command_source.h): its lines go out back to back, no other job's line
// comes between them, and the lanes take turns, in the order queued within a lane. `done`
// comes once the job has ended, from the exchange's handlers (inside run() when it ends at
// once). A job whose turn comes while the port is closed sends nothing and says so.
//
// Openings are tasks of the exchange in the board's own lane, so an opening never runs while
// a command waits for its reply: a port that fails to open or is lost while open is opened
// again after kFirstRetry, doubling up to kLastRetry, and back to kFirstRetry once an
// opening succeeds. The opening itself (port::TVaComm::BeginOpen()) does not wait: a serial
// port opens at once, a network port (tcp://, rfc2217://) goes on from its socket's signals,
// and the task's turn ends when the port says how the opening ended; shutDown() ends such an
// opening at once.
//
// With a poll interval, the seven state queries are queued every interval while the port is
// open, unless the previous poll is not over; each query is a job of its own, so that a
// client's command waits behind one of them at most.
//
// Read-back (unless the board's read_back is off): once an opening succeeds, all seven
// states are read, as a job of the board's own lane that goes right after the opening,
// before any job that waits; a switch answered "OK" is followed in its own job, right after it, by
// the state queries of the relays it switched (Exchange::follow()); a timed switch-on is read again
// in the board's own lane once its timing is over (board_read_back.h).
//
// Readings: a state query's reply is a reading only by link::stateReading. A reading comes
// out as stateRead (`announce` false only for the poll's, which the board publishes only
// when they change) as soon as it is framed, so before its job's done call; a reply that is
// no reading leaves the state as it was, comes out as stateUnread, and makes the job fail
// (JobOutcome::unread says how) once its other commands have gone out.
//
// Seats: each job carries the seat that asked for it (command_seat.h); every line of the job
// in progress, its commands and their replies, is logged with it, and bytes that no command
// waited for with none. The seat is a label only: the job's lane is its source's.
//
// News (BoardLineNews, the board's, called as it happens): every traffic-log line
// (lineLogged, with its wall-clock time taken here), each change between open and not
// (upChanged). A plain interface, not signals: relayd has a line per board, and each
// connection would be memory of its own on every one. shutDown() ends the board for good: the job
// in progress gets its done call at once with what it had done, the command whose reply it cut
// short included, and every queued job its done call with kNoLongerServed; the port closes.

#include <QBasicTimer>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

#include "link/command_set.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "relayd/command_seat.h"
#include "relayd/command_source.h"
#include "relayd/config.h"

namespace relay::relayd {

// Why a job ends unserved once its board is retired or stopped (Portuguese, for clients).
inline const QString kNoLongerServed = QStringLiteral("a placa deixou de ser servida");

// What a job did: each command line that went out, with its reply and times, in order (a
// command whose reply was cut short by the board's end or a failure of the line last, with
// framedNs 0); and why it failed, if it did (nothing is sent after a failure of the line).
struct JobOutcome {
    // A state query whose reply was no reading: one that said something else, or silence.
    enum class Unread { None, NotAReading, Silence };

    QList<link::Transaction> exchanges;
    QString failure;
    bool refused = false;  // turned away at once by its source's bound: nothing was sent
    Unread unread = Unread::None;
    bool ok() const { return failure.isEmpty(); }
};
using JobDone = std::function<void(const JobOutcome&)>;

// What a line reports, as it happens (the header above says when).
class BoardLineNews {
public:
    virtual void stateRead(int relay, bool on, const QDateTime& readAt, bool announce) = 0;
    virtual void stateUnread(int relay) = 0;
    virtual void lineLogged(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                            const CommandSeat& seat) = 0;
    virtual void upChanged(bool up, const QString& message) = 0;

protected:
    ~BoardLineNews() = default;
};

class BoardLine : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLastRetry{30000};

    BoardLine(const BoardConfig& config, BoardLineNews& news, QObject* parent = nullptr);
    ~BoardLine() override;

    QString portName() const { return port_.Device(); }

    void start();
    void run(CommandSource source, const QList<QByteArray>& commands, JobDone done,
             const CommandSeat& seat);
    void shutDown();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void configurePort();
    void open();
    void openNow(std::function<void()> done);
    void opened();
    void openFailed(const QString& message);
    void scheduleOpen();
    void goDown(const QString& message);
    // `next`: ahead of every queued job (Exchange::runNext()).
    void queueJob(CommandSource source, const QList<QByteArray>& commands, bool announce,
                  JobDone done, bool next = false, CommandSeat seat = {});
    void noteRunStarted(int lane);
    void logLine(const QByteArray& line, const link::LineTiming& timing);
    void took(const link::Transaction& transaction, JobOutcome& outcome, bool announce);
    void ended(const link::RunEnd& how, JobOutcome& outcome) const;
    void readBack(const link::Transaction& transaction);
    void noteReading(const link::Transaction& transaction, JobOutcome& outcome, bool announce);
    void rereadLater(int relay, std::chrono::milliseconds timing);
    void poll();

    BoardConfig config_;
    BoardLineNews& news_;
    port::TVaComm port_;
    port::SystemReplyTimer timer_;
    std::unique_ptr<link::Exchange> exchange_;  // made once the line's loss is heard first
    // Timers without an object and a connection of their own each: relayd serves many boards.
    QBasicTimer retryTimer_;  // one tick: the next opening
    QBasicTimer pollTimer_;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool up_ = false;
    bool everOpened_ = false;
    bool openQueued_ = false;
    bool pollQueued_ = false;
    bool stopped_ = false;
    QString failure_;
    std::array<quint64, link::kRelayCount> rereadTurns_{};  // a later timing replaces one
    // The seats of each lane's jobs queued and not yet started, in the lane's order (a job
    // ended before its start is skipped), and the seat of the job in progress. A QList, not
    // a std::deque: an empty one allocates nothing, where a deque takes 0.5 KiB at once.
    struct QueuedSeat {
        CommandSeat seat;
        bool ended = false;
    };
    std::array<QList<std::shared_ptr<QueuedSeat>>, kSourceCount> queuedSeats_;
    CommandSeat current_;
};

}  // namespace relay::relayd
