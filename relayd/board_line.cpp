/*
 * Keeps one board's port open and passes everything that uses it through a single job queue.
 * Openings, callers' command lists and timed polls are each pushed as a job; command lists and
 * polls share runJob(), which sends line by line and reports state replies on the way. Two timers
 * feed the queue: one retries an opening after a failure or a loss, the other repeats the poll
 * while the port is up. Once shutDown() has set stopped_, nothing is opened any more and run()
 * answers with a failure at once.
 */
#include "relayd/board_line.h"

#include <QDateTime>

#include "link/command_set.h"
#include "link/error.h"

namespace relay::relayd {

BoardLine::BoardLine(const BoardConfig& config, QObject* parent)
    : QObject(parent), config_(config), port_(this), exchange_(port_, this) {
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &BoardLine::open);
    connect(&pollTimer_, &QTimer::timeout, this, &BoardLine::poll);
    connect(&port_, &link::SerialLine::Lost, this, &BoardLine::goDown);
    connect(&exchange_, &link::Exchange::lineLogged, this,
            [this](const QByteArray& line, const link::LineTiming& timing) {
                emit lineLogged(QDateTime::currentMSecsSinceEpoch(), line,
                                timing.isReply() ? timing.replyTookNs() : 0);
            });
    configurePort();
}

BoardLine::~BoardLine() {
    exchange_.shutDown();
    port_.Close();
}

void BoardLine::configurePort() {
    config_.port.applyTo(port_);
    port_.SetUserBaudrate(config_.rate);
    port_.SetDatabits(config_.framing.dataBits);
    port_.SetStopbits(config_.framing.stopBits);
    port_.SetParity(config_.framing.parity);
}

void BoardLine::start() {
    open();
}

// stopped_ is set first, so that no later call opens the port or queues a command job. The queue
// is emptied before the exchange is shut down, so the job in progress has nothing behind it when
// its wait ends.
void BoardLine::shutDown() {
    stopped_ = true;
    retryTimer_.stop();
    pollTimer_.stop();
    jobs_.clear();
    exchange_.shutDown();
    port_.Close();
}

void BoardLine::open() {
    if (openQueued_ || stopped_) {
        return;
    }
    openQueued_ = true;
    jobs_.push([this] {
        openQueued_ = false;
        // Checked again here because both can change between the queueing of this job and its
        // turn.
        if (port_.Active() || stopped_) {
            return;
        }
        try {
            port_.Open();
        } catch (const link::Error& error) {
            // True for the very first attempt as well as after a working port, so a board that is
            // absent from the start is reported once and the failed retries after it stay silent.
            const bool wasUp = up_ || !everOpened_;
            everOpened_ = true;
            up_ = false;
            failure_ = error.message();
            if (wasUp) {
                emit upChanged(false, failure_);
            }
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
        emit upChanged(true, {});
    });
}

void BoardLine::scheduleOpen() {
    if (stopped_) {
        return;
    }
    retryTimer_.start(retryWait_);
    // The timer already runs with the old wait; only the next one grows: 1, 2, 4, 8, 16, then 30
    // seconds, as 32 would pass kLastRetry.
    retryWait_ = std::min(retryWait_ * 2, kLastRetry);
}

void BoardLine::goDown(const QString& message) {
    pollTimer_.stop();
    failure_ = message;
    if (up_) {
        up_ = false;
        emit upChanged(false, message);
    }
    retryWait_ = kFirstRetry;
    scheduleOpen();
}

QList<QByteArray> BoardLine::stateQueries() {
    QList<QByteArray> queries;
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        queries.append(link::stateQueryCommand(relay));
    }
    return queries;
}

void BoardLine::run(quint64 id, const QList<QByteArray>& commands) {
    if (stopped_) {
        emit jobDone(id, {{}, QStringLiteral("a placa deixou de ser servida")});
        return;
    }
    jobs_.push([this, id, commands] { emit jobDone(id, runJob(commands)); });
}

JobOutcome BoardLine::runJob(const QList<QByteArray>& commands) {
    JobOutcome outcome;
    if (!port_.Active()) {
        outcome.failure =
            failure_.isEmpty()
                ? QStringLiteral("a placa %1 não está aberta").arg(config_.name)
                : QStringLiteral("a placa %1 não está aberta: %2").arg(config_.name, failure_);
        return outcome;
    }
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
    return outcome;
}

void BoardLine::noteState(const link::Transaction& transaction) {
    // The query's place in the list names the relay: index 0 is relay 1. Any other command gives
    // -1 and emits nothing.
    const int index = static_cast<int>(stateQueries().indexOf(transaction.command));
    if (index >= 0) {
        emit stateRead(index + 1, link::relayIsOn(transaction.reply),
                       QDateTime::currentDateTimeUtc());
    }
}

void BoardLine::poll() {
    if (pollQueued_ || !up_) {
        return;
    }
    pollQueued_ = true;
    jobs_.push([this] {
        // Cleared as the poll begins, so one more poll can be queued while this one runs. The
        // outcome is dropped: the readings leave through noteState().
        pollQueued_ = false;
        runJob(stateQueries());
    });
}

}  // namespace relay::relayd
