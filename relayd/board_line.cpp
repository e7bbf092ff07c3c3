#include "relayd/board_line.h"

#include <QDateTime>
#include <QScopedValueRollback>

#include "link/command_set.h"
#include "link/error.h"
#include "link/state_reading.h"
#include "link/traffic_text.h"
#include "link/transaction_clock.h"
#include "relayd/board_read_back.h"
#include "settings/port_setup.h"
#include "tools/waited-run/waited_run.h"

namespace relay::relayd {
namespace {

// A board counts a timing on its own clock from the moment it took the line, before its
// "OK" (and the silence that ends it) came back; this margin covers a board's clock that
// runs a little slow.
std::chrono::milliseconds rereadDelay(std::chrono::milliseconds timing) {
    return timing + std::chrono::milliseconds(100) + timing / 100;
}

}  // namespace

BoardLine::BoardLine(const BoardConfig& config, QObject* parent)
    : QObject(parent), config_(config), port_(this), exchange_(port_, timer_, this) {
    retryTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &BoardLine::open);
    connect(&pollTimer_, &QTimer::timeout, this, &BoardLine::poll);
    connect(&port_, &link::SerialLine::Lost, this, &BoardLine::goDown);
    connect(&exchange_, &link::Exchange::lineLogged, this,
            [this](const QByteArray& line, const link::LineTiming& timing) {
                if (line.startsWith(link::Exchange::kSentPrefix)) {
                    inFlightSent_ = line.mid(qsizetype(sizeof link::Exchange::kSentPrefix) - 1);
                }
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
    settings::setUpPort(port_, config_.port, config_.rate, config_.framing);
}

void BoardLine::start() {
    open();
}

std::optional<JobCut> BoardLine::shutDown() {
    std::optional<JobCut> cut;
    if (current_ != nullptr) {
        cut = JobCut{currentId_, *current_};
        noteCut(cut->outcome);
        cut->outcome.failure = kNoLongerServed;
    }
    stopped_ = true;
    retryTimer_.stop();
    pollTimer_.stop();
    jobs_.clear();
    exchange_.shutDown();
    port_.Close();
    return cut;
}

void BoardLine::open() {
    if (openQueued_ || stopped_) {
        return;
    }
    openQueued_ = true;
    jobs_.push(CommandSource::Poll, [this] {
        openQueued_ = false;
        if (port_.Active() || stopped_) {
            return;
        }
        try {
            port_.Open();
        } catch (const link::Error& error) {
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
        if (config_.readBack) {
            runJob(0, link::stateQueries(), true);  // what the relays are now, whatever came before
        }
    });
}

void BoardLine::scheduleOpen() {
    if (stopped_) {
        return;
    }
    retryTimer_.start(retryWait_);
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

void BoardLine::run(quint64 id, CommandSource source, const QList<QByteArray>& commands) {
    if (stopped_) {
        emit jobDone(id, {{}, kNoLongerServed});
        return;
    }
    jobs_.push(source, [this, id, commands] { emit jobDone(id, runJob(id, commands, true)); });
}

JobOutcome BoardLine::runJob(quint64 id, const QList<QByteArray>& commands, bool announce) {
    JobOutcome outcome;
    if (!port_.Active()) {
        outcome.failure =
            failure_.isEmpty()
                ? QStringLiteral("a placa %1 não está aberta").arg(config_.name)
                : QStringLiteral("a placa %1 não está aberta: %2").arg(config_.name, failure_);
        return outcome;
    }
    const QScopedValueRollback<JobOutcome*> tracked(current_, &outcome);
    const QScopedValueRollback<quint64> trackedId(currentId_, id);
    for (const QByteArray& command : commands) {
        if (!exchange(command, outcome, announce) || !readBack(outcome, announce)) {
            break;
        }
    }
    return outcome;
}

// One command's exchange, added to the outcome; false when the line failed or the board's
// end came (the job then stops).
bool BoardLine::exchange(const QByteArray& command, JobOutcome& outcome, bool announce) {
    inFlight_ = true;
    inFlightSent_.clear();
    inFlightNs_ = link::nowNs();
    try {
        outcome.exchanges.append(relay::testing::transactWaiting(exchange_, command));
    } catch (const link::ShutDown&) {
        noteCut(outcome);
        outcome.failure = kNoLongerServed;
        inFlight_ = false;
        return false;
    } catch (const link::Error& error) {
        noteCut(outcome);
        outcome.failure = error.message();
        inFlight_ = false;
        return false;
    }
    inFlight_ = false;
    noteReading(outcome.exchanges.last(), outcome, announce);
    return true;
}

// The command in flight as far as it was handed to the line (all of it, or the part a
// failed write took), with no reply: its exchange was cut short.
void BoardLine::noteCut(JobOutcome& outcome) const {
    if (inFlight_ && !inFlightSent_.isEmpty()) {
        outcome.exchanges.append({inFlightSent_, {}, inFlightNs_, 0});
    }
}

bool BoardLine::readBack(JobOutcome& outcome, bool announce) {
    if (!config_.readBack) {
        return true;
    }
    const ReadBack wanted = readBackAfter(outcome.exchanges.last());
    for (int relay : wanted.relays) {
        ++rereadTurns_[static_cast<size_t>(relay - 1)];  // an earlier timing no longer holds
    }
    for (int relay : wanted.relays) {
        if (!exchange(link::stateQueryCommand(relay), outcome, announce)) {
            return false;
        }
    }
    if (wanted.again.count() > 0) {
        rereadLater(wanted.relays.first(), wanted.again);
    }
    return true;
}

void BoardLine::noteReading(const link::Transaction& transaction, JobOutcome& outcome,
                            bool announce) {
    const std::optional<int> relay = queriedRelay(transaction.command);
    if (!relay) {
        return;
    }
    if (const std::optional<bool> on = link::stateReading(transaction.reply)) {
        emit stateRead(*relay, *on, QDateTime::currentDateTimeUtc(), announce);
        return;
    }
    emit stateUnread(*relay);
    const bool silent = transaction.reply.isEmpty();
    if (!silent) {
        outcome.unread = JobOutcome::Unread::NotAReading;
    } else if (outcome.unread == JobOutcome::Unread::None) {
        outcome.unread = JobOutcome::Unread::Silence;
    }
    const QString note =
        silent ? QStringLiteral("o relé %1 não foi lido: a placa não respondeu").arg(*relay)
               : QStringLiteral("o relé %1 não foi lido: a resposta \"%2\" não é uma leitura")
                     .arg(*relay)
                     .arg(link::readableLine(transaction.reply));
    outcome.failure =
        outcome.failure.isEmpty() ? note : outcome.failure + QStringLiteral("; ") + note;
}

void BoardLine::rereadLater(int relay, std::chrono::milliseconds timing) {
    const quint64 turn = rereadTurns_[static_cast<size_t>(relay - 1)];
    QTimer::singleShot(rereadDelay(timing), this, [this, relay, turn] {
        if (stopped_ || turn != rereadTurns_[static_cast<size_t>(relay - 1)]) {
            return;
        }
        jobs_.push(CommandSource::Poll,
                   [this, relay] { runJob(0, {link::stateQueryCommand(relay)}, true); });
    });
}

void BoardLine::poll() {
    if (pollQueued_ || !up_) {
        return;
    }
    pollQueued_ = true;
    // A job per query: a client's command waits behind one query of the poll at most.
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        jobs_.push(CommandSource::Poll, [this, relay] {
            pollQueued_ = relay < link::kRelayCount;
            runJob(0, {link::stateQueryCommand(relay)}, false);
        });
    }
}

}  // namespace relay::relayd
