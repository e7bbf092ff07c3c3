#include "relayd/board_line.h"

#include <QDateTime>
#include <QTimer>
#include <QTimerEvent>

#include "link/command_set.h"
#include "link/error.h"
#include "link/state_reading.h"
#include "link/traffic_text.h"
#include "relayd/board_read_back.h"
#include "settings/port_setup.h"

namespace relay::relayd {
namespace {

// A board counts a timing on its own clock from the moment it took the line, before its
// "OK" (and the silence that ends it) came back; this margin covers a board's clock that
// runs a little slow.
std::chrono::milliseconds rereadDelay(std::chrono::milliseconds timing) {
    return timing + std::chrono::milliseconds(100) + timing / 100;
}

}  // namespace

// The loss of the line is heard here before the exchange hears it, so that the jobs the
// loss ends find the board already down, with the loss as its failure.
BoardLine::BoardLine(const BoardConfig& config, BoardLineNews& news, QObject* parent)
    : QObject(parent), config_(config), news_(news), port_(this) {
    connect(&port_, &link::SerialLine::Lost, this, &BoardLine::goDown);
    exchange_ = std::make_unique<link::Exchange>(port_, timer_);
    connect(exchange_.get(), &link::Exchange::runStarted, this, &BoardLine::noteRunStarted);
    connect(exchange_.get(), &link::Exchange::lineLogged, this, &BoardLine::logLine);
    configurePort();
}

BoardLine::~BoardLine() {
    exchange_->disconnect(this);
    port_.disconnect(this);
    exchange_->shutDown();
    port_.Close();
}

// The lanes keep their order, so the job that starts is the first of its lane's queued seats
// that has not ended (a loss or a shutdown ends queued jobs without starting them).
void BoardLine::noteRunStarted(int lane) {
    auto& queued = queuedSeats_[static_cast<size_t>(lane)];
    while (!queued.isEmpty() && queued.front()->ended) {
        queued.removeFirst();
    }
    if (queued.isEmpty()) {
        current_ = {};
        return;
    }
    current_ = queued.front()->seat;
    queued.removeFirst();
}

// A command sent, or the reply framed for it, is the job's; other bytes are no one's.
void BoardLine::logLine(const QByteArray& line, const link::LineTiming& timing) {
    const bool sent = line.startsWith(link::Exchange::kSentPrefix);
    news_.lineLogged(QDateTime::currentMSecsSinceEpoch(), line,
                     timing.isReply() ? timing.replyTookNs() : 0,
                     sent || timing.isReply() ? current_ : CommandSeat{});
}

void BoardLine::timerEvent(QTimerEvent* event) {
    if (event->timerId() == retryTimer_.timerId()) {
        retryTimer_.stop();
        open();
    } else if (event->timerId() == pollTimer_.timerId()) {
        poll();
    } else {
        QObject::timerEvent(event);
    }
}

void BoardLine::configurePort() {
    settings::setUpPort(port_, config_.port, config_.rate, config_.framing);
}

void BoardLine::start() {
    open();
}

void BoardLine::shutDown() {
    stopped_ = true;
    retryTimer_.stop();
    pollTimer_.stop();
    exchange_->shutDown();
    port_.Close();
}

void BoardLine::open() {
    if (openQueued_ || stopped_) {
        return;
    }
    openQueued_ = true;
    exchange_->runTask([this](std::function<void()> done) { openNow(std::move(done)); },
                       laneOf(CommandSource::Poll));
}

// The opening's turn ends with the opening: a network port's goes on from the socket's
// signals, and the board's jobs wait behind it.
void BoardLine::openNow(std::function<void()> done) {
    openQueued_ = false;
    if (port_.Active() || stopped_) {
        done();
        return;
    }
    connect(
        &port_, &port::TVaComm::OpenEnded, this,
        [this, done = std::move(done)](const QString& failure) {
            if (stopped_) {
                port_.Close();
            } else if (failure.isEmpty()) {
                opened();
            } else {
                openFailed(failure);
            }
            done();
        },
        Qt::SingleShotConnection);
    port_.BeginOpen();
}

void BoardLine::opened() {
    everOpened_ = true;
    up_ = true;
    failure_.clear();
    retryWait_ = kFirstRetry;
    if (config_.poll.count() > 0) {
        pollTimer_.start(int(config_.poll.count()), this);
    }
    news_.upChanged(true, {});
    if (config_.readBack) {
        // What the relays are now, whatever came before: right after the opening.
        queueJob(CommandSource::Poll, link::stateQueries(), true, {}, true);
    }
}

void BoardLine::openFailed(const QString& message) {
    const bool wasUp = up_ || !everOpened_;
    everOpened_ = true;
    up_ = false;
    failure_ = message;
    if (wasUp) {
        news_.upChanged(false, failure_);
    }
    scheduleOpen();
}

void BoardLine::scheduleOpen() {
    if (stopped_) {
        return;
    }
    retryTimer_.start(int(retryWait_.count()), this);
    retryWait_ = std::min(retryWait_ * 2, kLastRetry);
}

void BoardLine::goDown(const QString& message) {
    pollTimer_.stop();
    failure_ = message;
    if (up_) {
        up_ = false;
        news_.upChanged(false, message);
    }
    retryWait_ = kFirstRetry;
    scheduleOpen();
}

void BoardLine::run(CommandSource source, const QList<QByteArray>& commands, JobDone done,
                    const CommandSeat& seat) {
    if (stopped_) {
        done({{}, kNoLongerServed});
        return;
    }
    queueJob(source, commands, true, std::move(done), false, seat);
}

// The outcome is shared by the run's two callbacks; `done` hears it once the run has ended.
void BoardLine::queueJob(CommandSource source, const QList<QByteArray>& commands, bool announce,
                         JobDone done, bool next, CommandSeat seat) {
    auto outcome = std::make_shared<JobOutcome>();
    auto queued = std::make_shared<QueuedSeat>(
        QueuedSeat{seat.name.isEmpty() ? seatOf(source) : std::move(seat), false});
    auto& seats = queuedSeats_[static_cast<size_t>(laneOf(source))];
    if (next) {
        seats.push_front(queued);
    } else {
        seats.push_back(queued);
    }
    link::Exchange::OnReply onReply = [this, outcome, announce](const link::Transaction& sent) {
        took(sent, *outcome, announce);
    };
    link::Exchange::OnEnd onEnd = [this, outcome, queued,
                                   done = std::move(done)](const link::RunEnd& how) {
        queued->ended = true;
        ended(how, *outcome);
        if (done) {
            done(*outcome);
        }
    };
    if (next) {
        exchange_->runNext(commands, std::move(onReply), std::move(onEnd), laneOf(source));
    } else {
        exchange_->run(commands, std::move(onReply), std::move(onEnd), laneOf(source));
    }
}

void BoardLine::took(const link::Transaction& transaction, JobOutcome& outcome, bool announce) {
    outcome.exchanges.append(transaction);
    noteReading(transaction, outcome, announce);
    if (config_.readBack) {
        readBack(transaction);
    }
}

// How the run ended, in the job's terms. A job that sent nothing because its turn came
// while the port was closed says the board is not open, and why.
void BoardLine::ended(const link::RunEnd& how, JobOutcome& outcome) const {
    if (how.cut) {
        outcome.exchanges.append(*how.cut);
    }
    if (how.shutDown) {
        outcome.failure = kNoLongerServed;
        return;
    }
    if (how.ok()) {
        return;
    }
    if (!outcome.exchanges.isEmpty() || port_.Active()) {
        outcome.failure = how.failure;
        return;
    }
    const QString reason = failure_.isEmpty() ? how.failure : failure_;
    outcome.failure =
        reason.isEmpty()
            ? QStringLiteral("a placa %1 não está aberta").arg(config_.name)
            : QStringLiteral("a placa %1 não está aberta: %2").arg(config_.name, reason);
}

// The relays a switch answered "OK" changed are read next, in the same job.
void BoardLine::readBack(const link::Transaction& transaction) {
    const ReadBack wanted = readBackAfter(transaction);
    if (wanted.relays.isEmpty()) {
        return;
    }
    QList<QByteArray> queries;
    for (int relay : wanted.relays) {
        ++rereadTurns_[static_cast<size_t>(relay - 1)];  // an earlier timing no longer holds
        queries.append(link::stateQueryCommand(relay));
    }
    exchange_->follow(queries);
    if (wanted.again.count() > 0) {
        rereadLater(wanted.relays.first(), wanted.again);
    }
}

void BoardLine::noteReading(const link::Transaction& transaction, JobOutcome& outcome,
                            bool announce) {
    const std::optional<int> relay = queriedRelay(transaction.command);
    if (!relay) {
        return;
    }
    if (const std::optional<bool> on = link::stateReading(transaction.reply)) {
        news_.stateRead(*relay, *on, QDateTime::currentDateTimeUtc(), announce);
        return;
    }
    news_.stateUnread(*relay);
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
        queueJob(CommandSource::Poll, {link::stateQueryCommand(relay)}, true, {});
    });
}

void BoardLine::poll() {
    if (pollQueued_ || !up_) {
        return;
    }
    pollQueued_ = true;
    // A job per query: a client's command waits behind one query of the poll at most.
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        JobDone over;
        if (relay == link::kRelayCount) {
            over = [this](const JobOutcome&) { pollQueued_ = false; };
        }
        queueJob(CommandSource::Poll, {link::stateQueryCommand(relay)}, false, std::move(over));
    }
}

}  // namespace relay::relayd
