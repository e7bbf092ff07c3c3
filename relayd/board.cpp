#include "relayd/board.h"

#include <QCoreApplication>
#include <exception>

#include "link/command_set.h"

namespace relay::relayd {
namespace {

const QString kNoThread =
    QStringLiteral("não foi possível iniciar a linha da placa (o sistema recusou mais uma thread)");
const QString kNoLine = QStringLiteral("não foi possível criar a linha da placa");

QString sourceName(CommandSource source) {
    return source == CommandSource::Mqtt ? QStringLiteral("MQTT") : QStringLiteral("HTTP");
}

JobOutcome refusal(const QString& board, CommandSource source) {
    JobOutcome outcome;
    outcome.refused = true;
    outcome.failure = QStringLiteral(
                          "a fila da placa %1 já tem %2 comandos por %3 à espera; nada foi "
                          "enviado, tente de novo em instantes")
                          .arg(board)
                          .arg(Board::kMostWaiting)
                          .arg(sourceName(source));
    return outcome;
}

}  // namespace

Board::Board(const BoardConfig& config, QObject* parent)
    : QObject(parent), config_(config), portName_(config.portText) {
    qRegisterMetaType<relay::relayd::JobOutcome>();
    thread_.setObjectName(QStringLiteral("board ") + config.name);
    thread_.start();
    if (!thread_.isRunning()) {
        failure_ = kNoThread;
        return;
    }
    makeLine();
    if (line_ == nullptr) {
        thread_.quit();
        thread_.wait();
        failure_ = kNoLine;
        return;
    }
    portName_ = line_->portName();
    connect(line_, &BoardLine::stateRead, this, &Board::noteState);
    connect(line_, &BoardLine::stateUnread, this, &Board::noteUnread);
    connect(line_, &BoardLine::lineLogged, this, &Board::noteLine);
    connect(line_, &BoardLine::upChanged, this, &Board::noteUp);
    connect(line_, &BoardLine::jobDone, this, &Board::finishJob);
}

Board::Board(const BoardConfig& config, const QString& refusal, QObject* parent)
    : QObject(parent), config_(config), portName_(config.portText), failure_(refusal) {}

Board::~Board() {
    stop();
}

// Made on its own thread, so that the port's and the exchange's timers and notifiers
// belong to that thread's loop. The thread runs (its start was checked), so the call is
// taken. The line is deleted on that thread too, once its loop has returned: never inside
// one of the loops that its exchange nests.
void Board::makeLine() {
    auto* anchor = new QObject;
    anchor->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        anchor,
        [this] {
            try {
                line_ = new BoardLine(config_);
            } catch (const std::exception&) {
                line_ = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    anchor->deleteLater();
    if (line_ != nullptr) {
        connect(
            &thread_, &QThread::finished, this, [line = line_] { delete line; },
            Qt::DirectConnection);
    }
}

void Board::start() {
    if (line_ == nullptr) {
        noteUp(false, failure_);
        return;
    }
    QMetaObject::invokeMethod(line_, &BoardLine::start, Qt::QueuedConnection);
}

void Board::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (line_ != nullptr) {
        // The call is taken by the line's loop, nested waits included, and ends them.
        std::optional<JobCut> cut;
        QMetaObject::invokeMethod(
            line_, [this, &cut] { cut = line_->shutDown(); }, Qt::BlockingQueuedConnection);
        // Jobs that ended before it have their done calls on their way here: they come
        // first, with what they did.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        line_->disconnect(this);
        thread_.quit();
        thread_.wait();  // the line is deleted as the thread finishes (makeLine)
        line_ = nullptr;
        if (cut && pending_.contains(cut->id)) {
            finishJob(cut->id, cut->outcome);
        }
    }
    const QHash<quint64, Pending> pending = std::exchange(pending_, {});
    for (const Pending& job : pending) {
        job.done({{}, kNoLongerServed});
    }
}

void Board::retire() {
    stop();
    deleteLater();
}

void Board::submit(CommandSource source, const QList<QByteArray>& commands, JobDone done) {
    if (stopped_) {
        done({{}, kNoLongerServed});
        return;
    }
    if (line_ == nullptr) {
        done({{}, failure_});
        return;
    }
    int& waiting = waiting_[static_cast<size_t>(source)];
    if (waiting >= kMostWaiting) {
        done(refusal(name(), source));
        return;
    }
    ++waiting;
    const quint64 id = nextJob_++;
    pending_.insert(id, {source, std::move(done)});
    QMetaObject::invokeMethod(
        line_, [line = line_, id, source, commands] { line->run(id, source, commands); },
        Qt::QueuedConnection);
}

void Board::readStates(CommandSource source, JobDone done) {
    submit(source, link::stateQueries(), std::move(done));
}

void Board::finishJob(quint64 id, const JobOutcome& outcome) {
    const auto it = pending_.constFind(id);
    if (it == pending_.cend()) {
        return;
    }
    const Pending job = *it;
    pending_.erase(it);
    --waiting_[static_cast<size_t>(job.source)];
    if (job.done) {
        job.done(outcome);
    }
}

void Board::noteState(int relay, bool on, const QDateTime& readAt, bool announce) {
    RelayState& state = states_[static_cast<size_t>(relay - 1)];
    const bool changed = !state.on || *state.on != on || state.readFailed;
    state.on = on;
    state.readAt = readAt;
    state.readFailed = false;
    if (changed || announce) {
        emit stateChanged(relay, on, readAt);
    }
}

void Board::noteUnread(int relay) {
    states_[static_cast<size_t>(relay - 1)].readFailed = true;
}

void Board::noteLine(qint64 timeMs, const QByteArray& line, qint64 tookNs) {
    emit trafficLogged(traffic_.append(timeMs, line, tookNs));
}

void Board::noteUp(bool up, const QString& message) {
    up_ = up;
    failure_ = message;
    emit upChanged(up, message);
}

}  // namespace relay::relayd
