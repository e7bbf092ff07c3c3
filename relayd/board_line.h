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
// Jobs: run(id, commands) queues the command lines as one job; jobDone(id, outcome) comes
// when it has ended. A job run while the port is closed sends nothing. Openings go through
// the same queue, so an opening never runs while a command waits for its reply: a port
// that fails to open or is lost while open is opened again after kFirstRetry, doubling up
// to kLastRetry, and back to kFirstRetry once an opening succeeds. With a poll interval,
// the seven state queries are queued every interval while the port is open, unless the
// previous poll still waits.
//
// Signals: every state query's reading (stateRead), every traffic-log line (lineLogged,
// with its wall-clock time taken here), each change between open and not (upChanged).
// shutDown() ends the wait in progress and every queued job for good, and closes the port.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "link/exchange.h"
#include "port/va_comm.h"
#include "relayd/config.h"
#include "relayd/job_queue.h"

namespace relay::relayd {

// What a job did: each command line that went out, with its reply and times, in order;
// and why it stopped early, if it did (nothing is sent after a failure).
struct JobOutcome {
    QList<link::Transaction> exchanges;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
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
    void run(quint64 id, const QList<QByteArray>& commands);
    void shutDown();

    static QList<QByteArray> stateQueries();

signals:
    void jobDone(quint64 id, const relay::relayd::JobOutcome& outcome);
    void stateRead(int relay, bool on, const QDateTime& readAt);
    void lineLogged(qint64 timeMs, const QByteArray& line, qint64 tookNs);
    void upChanged(bool up, const QString& message);

private:
    void configurePort();
    void open();
    void scheduleOpen();
    void goDown(const QString& message);
    JobOutcome runJob(const QList<QByteArray>& commands);
    void noteState(const link::Transaction& transaction);
    void poll();

    BoardConfig config_;
    port::TVaComm port_;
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
};

}  // namespace relay::relayd

Q_DECLARE_METATYPE(relay::relayd::JobOutcome)
