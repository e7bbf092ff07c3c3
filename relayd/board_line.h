#pragma once
// The side of a board that talks to it, on the board's own thread: its port, its exchange
// and the exchange's one queue, the reopening with backoff and the poll. Board (board.h)
// creates it on that thread and speaks to it only through queued calls and signals.
//
// Why a thread per board: the exchange waits for a reply in a nested event loop. With every
// board on one thread, a second board's wait would start inside the first one's loop, and
// the first could not return before the second had ended: one busy board would hold up the
// others' replies and writes (last in, first out). On its own thread each board's waits
// nest only with its own.
//
// Jobs: run(id, source, commands) queues the command lines as one job in the source's lane
// (job_queue.h); jobDone(id, outcome) comes when it has ended. A job run while the port is
// closed sends nothing. Openings go through the same queue (the board's own lane), so an
// opening never runs while a command waits for its reply: a port that fails to open or is
// lost while open is opened again after kFirstRetry, doubling up to kLastRetry, and back to
// kFirstRetry once an opening succeeds. With a poll interval, the seven state queries are
// queued every interval while the port is open, unless the previous poll still waits; each
// query is a job of its own, so that a client's command waits behind one of them at most.
//
// Read-back (unless the board's read_back is off): the job that opens the port reads all
// seven states right after the opening; a switch answered "OK" is followed in its own job
// by the state queries of the relays it switched; a timed switch-on is read again in the
// board's own lane once its timing is over (board_read_back.h).
//
// Readings: a state query's reply is a reading only by link::stateReading. A reading comes
// out as stateRead (`announce` false only for the poll's, which the board publishes only
// when they change); a reply that is no reading leaves the state as it was, comes out as
// stateUnread, and makes the job fail (JobOutcome::unread says how) once its other commands
// have gone out.
//
// Signals: every traffic-log line (lineLogged, with its wall-clock time taken here), each
// change between open and not (upChanged). shutDown() ends the wait in progress and every
// queued job for good, and closes the port; it returns what the job in progress had done
// by then, the command whose reply it cut short included.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <optional>

#include "link/command_set.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "relayd/config.h"
#include "relayd/job_queue.h"

namespace relay::relayd {

// Why a job ends unserved once its board is retired or stopped (Portuguese, for clients).
inline const QString kNoLongerServed = QStringLiteral("a placa deixou de ser servida");

// What a job did: each command line that went out, with its reply and times, in order (a
// command whose reply was cut short by the board's end last, with framedNs 0); and why it
// failed, if it did (nothing is sent after a failure of the line).
struct JobOutcome {
    // A state query whose reply was no reading: one that said something else, or silence.
    enum class Unread { None, NotAReading, Silence };

    QList<link::Transaction> exchanges;
    QString failure;
    bool refused = false;  // turned away at once by its source's bound: nothing was sent
    Unread unread = Unread::None;
    bool ok() const { return failure.isEmpty(); }
};

// The job in progress when the board ended, as far as it had gone.
struct JobCut {
    quint64 id = 0;
    JobOutcome outcome;
};

class BoardLine : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLastRetry{30000};

    explicit BoardLine(const BoardConfig& config, QObject* parent = nullptr);
    ~BoardLine() override;

    QString portName() const { return port_.Device(); }

    void start();
    void run(quint64 id, CommandSource source, const QList<QByteArray>& commands);
    std::optional<JobCut> shutDown();

signals:
    void jobDone(quint64 id, const relay::relayd::JobOutcome& outcome);
    void stateRead(int relay, bool on, const QDateTime& readAt, bool announce);
    void stateUnread(int relay);
    void lineLogged(qint64 timeMs, const QByteArray& line, qint64 tookNs);
    void upChanged(bool up, const QString& message);

private:
    void configurePort();
    void open();
    void scheduleOpen();
    void goDown(const QString& message);
    JobOutcome runJob(quint64 id, const QList<QByteArray>& commands, bool announce);
    bool exchange(const QByteArray& command, JobOutcome& outcome, bool announce);
    void noteCut(JobOutcome& outcome) const;
    bool readBack(JobOutcome& outcome, bool announce);
    void noteReading(const link::Transaction& transaction, JobOutcome& outcome, bool announce);
    void rereadLater(int relay, std::chrono::milliseconds timing);
    void poll();

    BoardConfig config_;
    port::TVaComm port_;
    port::SystemReplyTimer timer_;
    link::Exchange exchange_;
    JobQueue jobs_;
    QTimer retryTimer_;
    QTimer pollTimer_;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool up_ = false;
    bool everOpened_ = false;
    bool openQueued_ = false;
    bool pollQueued_ = false;
    bool stopped_ = false;
    QString failure_;
    // The job in progress (its outcome lives in runJob's frame, below any nested wait).
    quint64 currentId_ = 0;
    JobOutcome* current_ = nullptr;
    bool inFlight_ = false;    // a command's exchange is in progress
    QByteArray inFlightSent_;  // what of it the log says went to the line
    qint64 inFlightNs_ = 0;
    std::array<quint64, link::kRelayCount> rereadTurns_{};  // a later timing replaces one
};

}  // namespace relay::relayd

Q_DECLARE_METATYPE(relay::relayd::JobOutcome)
