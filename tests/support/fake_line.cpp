/*
 * Runs simulated time and a scripted serial line from the Qt event loop. Each queued step moves
 * the clock to the earliest due moment and lets one action or one timer tick happen, then queues
 * the next step while something is left. A write on the line records the command and schedules the
 * pieces of its answer as actions on the clock, which later fill the read queue and announce it.
 * Nothing is locked, so clock and line belong to one thread.
 */
#include "support/fake_line.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

#include "link/error.h"

namespace relay::testing {

void FakeClock::startAt(Clock::time_point due) {
    due_ = due;
    post();
}

void FakeClock::after(Duration delay, std::function<void()> action) {
    actions_.emplace(now_ + delay, std::move(action));
    post();
}

// What the last happening posted (a queued call) is handled too, and may set off more.
void FakeClock::settle() {
    do {
        while (!actions_.empty() || due_) {
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    } while (!actions_.empty() || due_);
}

double FakeClock::msFromStart(qint64 ns) {
    const auto start =
        std::chrono::duration_cast<std::chrono::nanoseconds>(kStart.time_since_epoch());
    return double(ns - start.count()) / 1e6;
}

void FakeClock::post() {
    // At most one step is queued, however many actions are added; step() clears the flag first, so
    // that an action calling after() can queue the next one.
    if (!posted_) {
        posted_ = true;
        QMetaObject::invokeMethod(this, &FakeClock::step, Qt::QueuedConnection);
    }
}

// The earliest thing due happens; a moment the clock has passed (the thread was held up)
// happens late, at the clock's moment, never sending the clock back.
void FakeClock::step() {
    posted_ = false;
    // At equal moments the action goes before the tick: a piece due at 5 ms arrives before a timer
    // due at 5 ms fires.
    const bool actionFirst = !actions_.empty() && (!due_ || actions_.begin()->first <= *due_);
    if (actionFirst) {
        const auto next = actions_.begin();
        now_ = std::max(now_, next->first);
        const std::function<void()> action = std::move(next->second);
        // The entry leaves the map before the action runs, so an action that spins the event loop
        // cannot set itself off again.
        actions_.erase(next);
        action();
    } else if (due_) {
        now_ = std::max(now_, *due_);
        // Cleared before the signal, so that a handler's startAt() is not wiped afterwards.
        due_.reset();
        emit fired();
    }
    if (!actions_.empty() || due_) {
        post();
        return;
    }
    // Looked at once the event that ended (a wait's last tick) has been handled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (actions_.empty() && !due_ && nothingLeft_) {
                nothingLeft_();
            }
        },
        Qt::QueuedConnection);
}

void FakeLine::arrive(const QByteArray& bytes) {
    queue_ += bytes;
    emit OnRxChar(int(bytes.size()));
}

void FakeLine::lose(const QString& message) {
    open_ = false;
    emit Lost(message);
}

QList<QByteArray> FakeLine::commands() const {
    QList<QByteArray> commands;
    for (const Written& write : written_) {
        commands.append(write.bytes);
    }
    return commands;
}

void FakeLine::WriteText(const QByteArray& text) {
    if (!open_) {
        throw link::Error(QStringLiteral("a linha de teste está fechada"));
    }
    if (failAfter_) {
        // With failNextWrite(3), a command of 5 bytes is recorded as its first 3 and the failure
        // reports 3; with 0 nothing is recorded.
        const qsizetype handed = std::min(*failAfter_, text.size());
        failAfter_.reset();
        if (handed > 0) {
            written_.append({text.left(handed), clock_.now()});
        }
        if (const std::optional<QString> lost = std::exchange(loseInWrite_, std::nullopt)) {
            lose(*lost);
        }
        throw link::WriteFailure(QStringLiteral("a linha de teste parou"), handed);
    }
    written_.append({text, clock_.now()});
    if (!answer_) {
        return;
    }
    for (const Piece& piece : answer_(text)) {
        clock_.after(piece.at, [this, bytes = piece.bytes] { arrive(bytes); });
    }
}

int FakeLine::ReadBuf(char* buffer, int count) {
    const int taken = std::min(count, int(queue_.size()));
    std::memcpy(buffer, queue_.constData(), size_t(taken));
    queue_.remove(0, taken);
    return taken;
}

void FakeLine::ReceiveNow() {
    if (!device_.isEmpty()) {
        // The device is emptied before the announcement, so a handler that calls ReceiveNow()
        // again does not get the same bytes twice.
        arrive(std::exchange(device_, {}));
    }
}

}  // namespace relay::testing
