#include "relayd/board.h"

namespace relay::relayd {
namespace {

const QString kNoLongerServed = QStringLiteral("a placa deixou de ser servida");

}  // namespace

Board::Board(const BoardConfig& config, QObject* parent) : QObject(parent), config_(config) {
    qRegisterMetaType<relay::relayd::JobOutcome>();
    thread_.setObjectName(QStringLiteral("board ") + config.name);
    thread_.start();
    // Made on its own thread, so that the port's and the exchange's timers and notifiers
    // belong to that thread's loop.
    auto* anchor = new QObject;
    anchor->moveToThread(&thread_);
    QMetaObject::invokeMethod(
        anchor, [this] { line_ = new BoardLine(config_); }, Qt::BlockingQueuedConnection);
    anchor->deleteLater();
    portName_ = line_->portName();
    connect(line_, &BoardLine::stateRead, this, &Board::noteState);
    connect(line_, &BoardLine::lineLogged, this, &Board::noteLine);
    connect(line_, &BoardLine::upChanged, this, &Board::noteUp);
    connect(line_, &BoardLine::jobDone, this, &Board::finishJob);
}

Board::~Board() {
    stop();
}

void Board::start() {
    QMetaObject::invokeMethod(line_, &BoardLine::start, Qt::QueuedConnection);
}

void Board::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // The call is taken by the line's loop, nested waits included, and ends them.
    QMetaObject::invokeMethod(line_, &BoardLine::shutDown, Qt::BlockingQueuedConnection);
    line_->disconnect(this);
    line_->deleteLater();  // on its thread, once its waits have unwound
    thread_.quit();
    thread_.wait();
    line_ = nullptr;
    const QHash<quint64, JobDone> pending = std::exchange(pending_, {});
    for (const JobDone& done : pending) {
        done({{}, kNoLongerServed});
    }
}

void Board::retire() {
    stop();
    deleteLater();
}

void Board::submit(const QList<QByteArray>& commands, JobDone done) {
    if (stopped_) {
        done({{}, kNoLongerServed});
        return;
    }
    const quint64 id = nextJob_++;
    pending_.insert(id, std::move(done));
    QMetaObject::invokeMethod(
        line_, [line = line_, id, commands] { line->run(id, commands); }, Qt::QueuedConnection);
}

void Board::readStates(JobDone done) {
    submit(BoardLine::stateQueries(), std::move(done));
}

void Board::finishJob(quint64 id, const JobOutcome& outcome) {
    const JobDone done = pending_.take(id);
    if (done) {
        done(outcome);
    }
}

void Board::noteState(int relay, bool on, const QDateTime& readAt) {
    RelayState& state = states_[static_cast<size_t>(relay - 1)];
    const bool changed = !state.on || *state.on != on;
    state.on = on;
    state.readAt = readAt;
    if (changed) {
        emit stateChanged(relay, on, readAt);
    }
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
