#include "link/exchange.h"

#include <QScopedValueRollback>

#include <utility>

#include "link/error.h"
#include "link/serial_line.h"

namespace relay::link {
namespace {

qint64 toNs(FramingCore::Instant instant) {
    return qint64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()).count());
}

}  // namespace

Exchange::Exchange(LineSource& source, ReplyTimer& timer, QObject* parent)
    : QObject(parent), source_(source), timer_(timer) {
    connect(&source_, &LineSource::OnRxChar, this, &Exchange::onBytesArrived);
    connect(&timer_, &ReplyTimer::fired, this, &Exchange::onDeadline);
    connect(&source_, &LineSource::Lost, this, &Exchange::onLineLost);
}

Exchange::~Exchange() = default;

void Exchange::run(const QByteArray& command, OnReply onReply, OnEnd onEnd, int lane) {
    run(QList<QByteArray>{command}, std::move(onReply), std::move(onEnd), lane);
}

void Exchange::run(const QList<QByteArray>& commands, OnReply onReply, OnEnd onEnd, int lane) {
    queue(Run{commands, std::move(onReply), std::move(onEnd), {}}, lane);
}

void Exchange::runTask(Task task, int lane) {
    queue(Run{{}, {}, {}, std::move(task)}, lane);
}

void Exchange::runNext(const QList<QByteArray>& commands, OnReply onReply, OnEnd onEnd, int lane) {
    queue(Run{commands, std::move(onReply), std::move(onEnd), {}}, lane, true);
}

void Exchange::follow(const QList<QByteArray>& commands) {
    if (current_ && !current_->task) {
        current_->commands = commands + current_->commands;
    }
}

bool Exchange::idle() const {
    if (current_) {
        return false;
    }
    for (const QList<Run>& lane : lanes_) {
        if (!lane.empty()) {
            return false;
        }
    }
    return true;
}

void Exchange::queue(Run run, int lane, bool next) {
    if (shutDown_) {
        tell(run, RunEnd{{}, true, {}}, true);
        return;
    }
    const size_t index = size_t(std::max(lane, 0));
    if (lanes_.size() <= index) {
        lanes_.resize(index + 1);
    }
    if (next) {
        lanes_[index].prepend(std::move(run));
        nextLane_ = index;
    } else {
        lanes_[index].append(std::move(run));
    }
    pump();
}

// The next run in the lanes' turn: from the lane after the last one served that holds one.
bool Exchange::takeNext(Run& run, int& lane) {
    for (size_t step = 0; step < lanes_.size(); ++step) {
        const size_t index = (nextLane_ + step) % lanes_.size();
        if (!lanes_[index].empty()) {
            lane = static_cast<int>(index);
            run = lanes_[index].takeFirst();
            nextLane_ = index + 1;  // lanes added later join the turn
            return true;
        }
    }
    return false;
}

// Starts runs until one waits (for a reply, or a task for its end) or none is left. A run
// that ends at once (its line not open) lets the next one start here.
void Exchange::pump() {
    if (pumping_) {
        return;
    }
    pumping_ = true;
    Run next;
    int lane = 0;
    while (!current_ && !shutDown_ && takeNext(next, lane)) {
        current_ = std::move(next);
        if (current_->task) {
            startTask();
        } else {
            emit runStarted(lane);
            sendNext();
        }
    }
    pumping_ = false;
}

// The task's done() ends its turn from the event loop, never inside the task's own call.
void Exchange::startTask() {
    const quint64 turn = ++taskTurn_;
    const Task task = current_->task;
    task([this, turn] {
        QMetaObject::invokeMethod(
            this,
            [this, turn] {
                if (turn == taskTurn_ && current_ && current_->task) {
                    current_.reset();
                    pump();
                }
            },
            Qt::QueuedConnection);
    });
}

void Exchange::sendNext() {
    if (current_->commands.empty()) {
        end({});
        return;
    }
    const QByteArray command = current_->commands.takeFirst();
    takeUpStaleBytes();
    try {
        sendCommand(command);
    } catch (const WriteFailure& failure) {
        RunEnd how{failure.message(), false, {}};
        if (failure.handed() > 0) {
            how.cut = Transaction{command.left(failure.handed()), {}, toNs(timer_.now()), 0};
        }
        endFailedWrite(std::move(how));
    } catch (const Error& error) {
        endFailedWrite({error.message(), false, {}});
    }
}

// A write that failed ends its run with the write's message. A line lost during the write
// (the device gone) said so through the write: what came before is logged and the runs
// queued behind end with the loss, without a second message.
void Exchange::endFailedWrite(RunEnd how) {
    const std::optional<QString> lost = std::exchange(lostDuringWrite_, std::nullopt);
    if (shutDown_) {
        return;
    }
    if (lost) {
        logWhatCameBeforeTheEnd(true);
        endQueuedOnLoss(*lost);
    }
    end(std::move(how));
}

// The write returns once the driver holds the bytes; what the core logs as sent is what was
// handed over. A write that fails part way logs the part the system took (when any) and
// awaits no reply.
void Exchange::sendCommand(const QByteArray& command) {
    SerialLine& line = source_.line();
    lastCommand_ = command;
    try {
        const QScopedValueRollback writing(writing_, true);
        line.WriteText(command);
    } catch (const WriteFailure& failure) {
        if (failure.handed() > 0) {
            framing_.commandCut(command.left(failure.handed()), timer_.now());
            publish();
        }
        throw;
    }
    if (shutDown_) {
        return;  // shut down while a network line's write was under way
    }
    sentAt_ = timer_.now();
    handed_ = command;
    awaiting_ = true;
    framing_.commandSent(command, sentAt_, line.TransmitTime(command.size()), line.ReplyWait());
    publish();
    if (lostDuringWrite_) {  // the write went, then the line: the loss ends the wait
        onLineLost(*std::exchange(lostDuringWrite_, std::nullopt));
    }
}

void Exchange::onBytesArrived() {
    takeUpWhatTheLineHolds();
    publish();
}

void Exchange::onDeadline() {
    source_.line().ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.advance(timer_.now());
    publish();
}

// Every byte waiting in the port's queue goes to the core, stamped with the moment it is
// seen here.
void Exchange::takeUpWhatTheLineHolds() {
    SerialLine& line = source_.line();
    char chunk[4096];
    while (line.ReadBufUsed() > 0) {
        const int taken = line.ReadBuf(chunk, int(sizeof chunk));
        if (taken <= 0) {
            return;
        }
        framing_.receive(QByteArray(chunk, taken), timer_.now());
    }
}

void Exchange::takeUpStaleBytes() {
    source_.line().ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.takeUpUnframed(timer_.now());
    publish();
}

// Hands what the core framed to the log, sets the timer for the core's next deadline, and
// then goes on with the run whose reply came.
void Exchange::publish() {
    for (const FramingCore::Line& line : framing_.takeLines()) {
        if (line.kind == FramingCore::LineKind::Sent) {
            emit lineLogged(kSentPrefix + line.bytes);
            continue;
        }
        if (line.kind == FramingCore::LineKind::Reply) {
            awaiting_ = false;
            replied_ = Transaction{handed_, line.bytes, toNs(sentAt_), toNs(line.at)};
            emit lineLogged(kReceivedPrefix + line.bytes, {toNs(sentAt_), toNs(line.at)});
            continue;
        }
        emit lineLogged(kReceivedPrefix + line.bytes);
    }
    if (const std::optional<FramingCore::Instant> due = framing_.deadline(); due && !shutDown_) {
        timer_.startAt(*due);
    } else {
        timer_.stop();
    }
    if (replied_ && current_ && !shutDown_) {
        replied();
    }
}

// The reply is in: the run's onReply sees it, then the run's next command goes out.
void Exchange::replied() {
    const Transaction transaction = *std::exchange(replied_, std::nullopt);
    if (current_->onReply) {
        try {
            current_->onReply(transaction);
        } catch (const ShutDown&) {
            shutDown();
            return;
        } catch (const Error& error) {
            end({error.message(), false, {}});
            return;
        }
    }
    if (current_ && !shutDown_) {
        sendNext();
    }
}

void Exchange::end(RunEnd how) {
    if (!current_) {
        return;
    }
    awaiting_ = false;
    const Run run = std::move(*current_);
    current_.reset();
    tell(run, how);
    pump();
}

void Exchange::endQueued(const RunEnd& how) {
    std::vector<QList<Run>> lanes = std::exchange(lanes_, {});
    for (QList<Run>& lane : lanes) {
        for (Run& run : lane) {
            if (run.task && !how.shutDown) {
                queue(std::move(run), int(&lane - lanes.data()));  // a task outlives a loss
            } else {
                tell(run, how, true);
            }
        }
    }
}

// A run without onEnd that failed says so through commandFailed(), unless `quiet` (one
// message is enough for a loss that ends many runs).
void Exchange::tell(const Run& run, const RunEnd& how, bool quiet) {
    if (run.onEnd) {
        run.onEnd(how);
    } else if (!how.ok() && !how.shutDown && !run.task && !quiet) {
        emit commandFailed(how.failure);
    }
}

// The bytes received so far are logged before the end, the part of a reply among them with
// the command it cut short.
void Exchange::shutDown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    const bool awaited = awaiting_;
    const QByteArray received = logWhatCameBeforeTheEnd(false);
    framing_.abandonWait();
    timer_.stop();
    const RunEnd how{{}, true, {}};
    if (current_) {
        endCutShort(how, awaited, received);
    }
    endQueued(how);
}

// Ends the run in progress without starting the next; the command awaited, if any, was cut
// short, with what had come of its reply.
void Exchange::endCutShort(RunEnd how, bool awaited, const QByteArray& received) {
    if (awaited) {
        how.cut = Transaction{handed_, received, toNs(sentAt_), 0};
    }
    awaiting_ = false;
    const Run run = std::move(*current_);
    current_.reset();
    tell(run, how);
}

// What came before the loss is logged first; a reply framed as the line is found gone is no
// reply: the loss ends the command it was for.
void Exchange::onLineLost(const QString& message) {
    if (writing_) {
        lostDuringWrite_ = message;  // the write's own end says it (sendNext())
        return;
    }
    const bool wasAwaiting = awaiting_;
    const QByteArray received = logWhatCameBeforeTheEnd(true);
    RunEnd how{message, false, {}};
    if (!current_ || current_->task) {
        emit commandFailed(message);
    } else {
        endCutShort(how, wasAwaiting, received);
    }
    endQueuedOnLoss(message);
    pump();
}

// What the line holds is framed at once, as if its silence had passed, and logged: the
// reply awaited first (one without bytes only with `emptyReply`), then the rest as bytes that
// no command waited for. Returns the bytes of the reply so framed, for the command that the
// end cuts short.
QByteArray Exchange::logWhatCameBeforeTheEnd(bool emptyReply) {
    takeUpWhatTheLineHolds();
    if (emptyReply || framing_.unframedBytes() > 0) {
        framing_.frameAll(timer_.now());
    }
    const std::optional<Run> running = std::exchange(current_, std::nullopt);
    publish();
    current_ = running;
    const std::optional<Transaction> cut = std::exchange(replied_, std::nullopt);
    return cut ? cut->reply : QByteArray();
}

void Exchange::endQueuedOnLoss(const QString& message) {
    const bool pumpingBefore = std::exchange(pumping_, true);  // queued tasks wait their turn
    endQueued({message, false, {}});
    pumping_ = pumpingBefore;
}

}  // namespace relay::link
