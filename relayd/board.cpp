/*
 * Keeps one board's port open and runs its work through a single exchange queue. Openings,
 * clients' jobs and polls all wait in exchange_, so none of them cuts into another. runJob() sends
 * a job's lines and hands each reply to noteState(), which keeps the last states. A failed opening
 * and a lost port both lead to scheduleOpen(), whose timer calls open() again. The openQueued_ and
 * pollQueued_ flags keep a second opening or poll from piling up, and retired_ stops new openings
 * for good.
 */
#include "relayd/board.h"

#include <QDateTime>
#include <memory>

#include "link/error.h"

namespace relay::relayd {
namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A job's done call, made exactly once: with the outcome, or, when the job is dropped from
// a queue that was shut down before it ran, with a failure.
class PendingDone {
public:
    explicit PendingDone(JobDone done) : done_(std::move(done)) {}
    PendingDone(const PendingDone&) = delete;
    PendingDone& operator=(const PendingDone&) = delete;
    // Runs when the last copy of a job's callbacks is gone; done_ is still set only if the job
    // never reported.
    ~PendingDone() {
        if (done_) {
            finish({{}, QStringLiteral("a placa deixou de ser servida")});
        }
    }
    void finish(const JobOutcome& outcome) {
        // done_ is emptied before the call, so neither a second finish() nor the destructor can
        // report again, even if the callback itself leads back here.
        const JobDone done = std::exchange(done_, nullptr);
        if (done) {
            done(outcome);
        }
    }

private:
    JobDone done_;
};

}  // namespace

Board::Board(const BoardConfig& config, QObject* parent)
    : QObject(parent), config_(config), port_(this), exchange_(port_, this) {
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &Board::open);
    connect(&pollTimer_, &QTimer::timeout, this, &Board::poll);
    connect(&port_, &link::SerialLine::Lost, this, &Board::goDown);
    connect(&exchange_, &link::Exchange::lineLogged, this, &Board::logLine);
    configurePort();
}

Board::~Board() {
    exchange_.shutDown();
    port_.Close();
}

QString Board::portName() const {
    return port_.Device();
}

void Board::configurePort() {
    config_.port.applyTo(port_);
    port_.SetUserBaudrate(config_.rate);
    port_.SetDatabits(config_.framing.dataBits);
    port_.SetStopbits(config_.framing.stopBits);
    port_.SetParity(config_.framing.parity);
}

// Posted to the event loop, so upChanged cannot come before start() has returned.
void Board::start() {
    QTimer::singleShot(0, this, &Board::open);
}

// retired_ is set first, because ending the queue and closing the port can run callbacks, and
// these must not arm the retry timer again. The queue ends before the port closes, so no exchange
// is left waiting on a closed port.
void Board::stop() {
    retired_ = true;
    retryTimer_.stop();
    pollTimer_.stop();
    exchange_.shutDown();
    port_.Close();
}

void Board::retire() {
    if (!retired_) {
        stop();
        deleteLater();
    }
}

// The opening waits in the queue like a command, so it never comes between a command and
// its reply.
void Board::open() {
    if (openQueued_ || retired_) {
        return;
    }
    openQueued_ = true;
    exchange_.run([this] {
        openQueued_ = false;
        // Checked again when the opening's turn comes, since the port or the board may have
        // changed while it waited.
        if (port_.Active() || retired_) {
            return;
        }
        try {
            port_.Open();
        } catch (const link::Error& error) {
            // Signals only the first failed opening or a fall from up to down. everOpened_ is set
            // by a failed attempt too, so later retries just renew failure_ in silence.
            if (up_ || !everOpened_) {
                everOpened_ = true;
                up_ = false;
                failure_ = error.message();
                emit upChanged(false, failure_);
            }
            failure_ = error.message();
            scheduleOpen();
            return;
        }
        everOpened_ = true;
        up_ = true;
        failure_.clear();
        retryWait_ = kFirstRetry;
        if (config_.poll.count() > 0) {
            pollTimer_.start(config_.poll);
        }
        // Emitted last, so a listener that asks the board finds it up, with no failure.
        emit upChanged(true, {});
    });
}

void Board::scheduleOpen() {
    if (retired_) {
        return;
    }
    // The current wait is used, then doubled for next time: 1, 2, 4, 8, 16, then 30 seconds, as 32
    // is cut to kLastRetry.
    retryTimer_.start(retryWait_);
    retryWait_ = std::min(retryWait_ * 2, kLastRetry);
}

void Board::goDown(const QString& message) {
    pollTimer_.stop();
    failure_ = message;
    // A loss is signalled only if the board was up, which keeps upChanged to one call per change.
    if (up_) {
        up_ = false;
        emit upChanged(false, message);
    }
    retryWait_ = kFirstRetry;
    scheduleOpen();
}

// The order is relied on: noteState() takes a query's position in this list as the relay's index
// in states_.
QList<QByteArray> Board::stateQueries() {
    QList<QByteArray> queries;
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        queries.append(link::stateQueryCommand(relay));
    }
    return queries;
}

// Queued from the event loop rather than run inside the caller: the exchange's wait is a
// nested loop, and a caller such as the HTTP server's reader must not have it on its stack
// (its socket could be deleted under it). Posted calls keep their order, so jobs still
// join the queue in the order submitted.
void Board::submit(const QList<QByteArray>& commands, JobDone done) {
    // Shared by both callbacks below, so the done call is made whether the job is dropped before
    // joining the queue, while waiting in it, or not at all.
    auto pending = std::make_shared<PendingDone>(std::move(done));
    QTimer::singleShot(0, this, [this, commands, pending] {
        exchange_.run([this, commands, pending] {
            runJob(commands, [pending](const JobOutcome& outcome) { pending->finish(outcome); });
        });
    });
}

void Board::readStates(JobDone done) {
    submit(stateQueries(), std::move(done));
}

void Board::runJob(const QList<QByteArray>& commands, const JobDone& done) {
    JobOutcome outcome;
    // Tested when the job runs, not when it was submitted, so a job queued while the board was
    // down still works if an opening came before it.
    if (!port_.Active()) {
        outcome.failure =
            failure_.isEmpty()
                ? QStringLiteral("a placa %1 não está aberta").arg(name())
                : QStringLiteral("a placa %1 não está aberta: %2").arg(name(), failure_);
        done(outcome);
        return;
    }
    // The first failure ends the job; exchanges completed before it stay in the outcome.
    for (const QByteArray& command : commands) {
        try {
            outcome.exchanges.append(exchange_.transact(command));
        } catch (const link::ShutDown&) {
            outcome.failure = QStringLiteral("a placa deixou de ser servida");
            break;
        } catch (const link::Error& error) {
            outcome.failure = error.message();
            break;
        }
        noteState(outcome.exchanges.last());
    }
    done(outcome);
}

void Board::noteState(const link::Transaction& transaction) {
    const QList<QByteArray> queries = stateQueries();
    // Any command that is not a state query gives -1 and leaves the states alone. The third query
    // gives index 2, signalled as relay 3.
    const int index = static_cast<int>(queries.indexOf(transaction.command));
    if (index < 0) {
        return;
    }
    RelayState& state = states_[static_cast<size_t>(index)];
    const bool on = link::relayIsOn(transaction.reply);
    // A first reading counts as a change. An unchanged one still renews readAt, but without a
    // signal.
    const bool changed = !state.on || *state.on != on;
    state.on = on;
    state.readAt = QDateTime::currentDateTimeUtc();
    if (changed) {
        emit stateChanged(index + 1, on, state.readAt);
    }
}

void Board::poll() {
    if (pollQueued_ || !up_) {
        return;
    }
    pollQueued_ = true;
    // The flag is cleared whether the poll succeeded, failed or was dropped, as PendingDone
    // reports each case; otherwise polling would stop after one lost job.
    readStates([this](const JobOutcome&) { pollQueued_ = false; });
}

void Board::logLine(const QByteArray& line, const link::LineTiming& timing) {
    const TrafficRecord& record =
        traffic_.append(nowMs(), line, timing.isReply() ? timing.replyTookNs() : 0);
    emit trafficLogged(record);
}

}  // namespace relay::relayd
