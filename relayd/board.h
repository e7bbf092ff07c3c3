#pragma once
// One board that relayd serves: its port, its one exchange queue, the states last read,
// its traffic log, and whether it is up. Every client's commands go through submit(), and
// go out one job at a time in the order submitted (a job is one or more command lines sent
// back to back, such as the seven state queries of "Estado"; no other job's line comes
// between them). submit() returns at once; the job joins the queue from the event loop and
// its done call comes when it has ended. A job that runs while the port is closed sends
// nothing and says so.
//
// Opening: start() (from the event loop) opens the port with the board's settings. A port that
// fails to open, or that is lost while open (Lost), is opened again after a wait that starts at
// kFirstRetry and doubles up to kLastRetry, and goes back to kFirstRetry once an opening succeeds;
// each change between up and down is signalled once (upChanged). Openings go through the queue too,
// so an opening never runs while a command waits for its reply.
//
// States: each relay's state is what its last state query read (relayIsOn of the reply)
// and when; a switch command leaves it as it was, since the board's reply to a switch says
// nothing that is read. stateChanged comes when a read gives another value than the last
// one known (or the first value). With a poll interval, "Estado" is queued every interval
// while the board is up, unless the previous poll still waits in the queue.
//
// Everything runs on the thread of the event loop; the exchange's waits are nested loops,
// so callbacks and signals can come while another client's request is being taken.
// retire() ends the board for good: it drops the queue (waiting jobs get their done call
// with a failure), closes the port and deletes the board once control is back in the loop.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "link/command_set.h"
#include "link/exchange.h"
#include "port/va_comm.h"
#include "relayd/config.h"
#include "relayd/traffic_records.h"

namespace relay::relayd {

struct RelayState {
    std::optional<bool> on;  // none until a state query has been read
    QDateTime readAt;        // UTC
};
using RelayStates = std::array<RelayState, link::kRelayCount>;

// What a job did: each command line that went out, with its reply and times, in order;
// and why it stopped early, if it did (nothing is sent after a failure).
struct JobOutcome {
    QList<link::Transaction> exchanges;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
};
using JobDone = std::function<void(const JobOutcome&)>;

class Board : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLastRetry{30000};

    explicit Board(const BoardConfig& config, QObject* parent = nullptr);
    ~Board() override;

    void start();
    // Ends every wait and queued job (their done calls come with a failure) and closes the
    // port, for good; retire() does the same and deletes the board from the loop.
    void stop();
    void retire();

    const BoardConfig& config() const { return config_; }
    QString name() const { return config_.name; }
    // The port as opened: a device path or a network address.
    QString portName() const;
    bool isUp() const { return up_; }
    // Why the board is down (empty while up or before the first opening ended).
    QString failure() const { return failure_; }
    const RelayStates& states() const { return states_; }
    const TrafficRecords& traffic() const { return traffic_; }

    void submit(const QList<QByteArray>& commands, JobDone done);
    // "Estado": the seven state queries as one job.
    void readStates(JobDone done);
    static QList<QByteArray> stateQueries();

signals:
    void stateChanged(int relay, bool on, const QDateTime& readAt);
    void trafficLogged(const relay::relayd::TrafficRecord& record);
    void upChanged(bool up, const QString& message);

private:
    void configurePort();
    void open();
    void scheduleOpen();
    void goDown(const QString& message);
    void runJob(const QList<QByteArray>& commands, const JobDone& done);
    void noteState(const link::Transaction& transaction);
    void poll();
    void logLine(const QByteArray& line, const link::LineTiming& timing);

    BoardConfig config_;
    port::TVaComm port_;
    link::Exchange exchange_;
    RelayStates states_{};
    TrafficRecords traffic_;
    QTimer retryTimer_;
    QTimer pollTimer_;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool up_ = false;
    bool everOpened_ = false;
    bool openQueued_ = false;
    bool pollQueued_ = false;
    bool retired_ = false;
    QString failure_;
};

}  // namespace relay::relayd
