/*
 * Plays a relay board on a pseudo-terminal's master end from its own thread, timing every turn
 * from command readable to reply written. The thread waits for bytes, assembles them into lines,
 * gets the reply from the board logic, holds it until the reply delay has passed, writes it and
 * appends a turn. Other threads read the turns under the mutex or wait for a count of them;
 * destruction raises the stop signal before joining.
 */
#include "tools/pty/thread_board.h"

#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <stdexcept>

#include "tools/board-sim/board_state.h"
#include "tools/board-sim/line_assembler.h"
#include "tools/pty/clock.h"

namespace relay::pty {
namespace {

void sleepUntil(qint64 deadlineNs) {
    // The deadline is absolute, so a sleep cut short by a signal resumes without drifting;
    // 2'500'000'000 ns splits into 2 s and 500'000'000 ns.
    const timespec deadline{time_t(deadlineNs / 1'000'000'000), long(deadlineNs % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

ThreadBoard::ThreadBoard(std::chrono::microseconds replyDelay, Waiting waiting)
    : replyDelay_(replyDelay), waiting_(waiting) {
    thread_ = std::thread([this] { play(); });
    if (pthread_getcpuclockid(thread_.native_handle(), &cpuClock_) != 0) {
        throw std::runtime_error("the board thread's CPU clock cannot be read");
    }
}

qint64 ThreadBoard::cpuNs() const {
    return clockNs(cpuClock_);
}

ThreadBoard::~ThreadBoard() {
    stop_.raise();
    thread_.join();
}

std::size_t ThreadBoard::turnCount() const {
    std::lock_guard lock(mutex_);
    return turns_.size();
}

// Returns a copy, since a later push_back may move the stored turns; an index past the end throws
// std::out_of_range.
Turn ThreadBoard::turn(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return turns_.at(index);
}

bool ThreadBoard::waitForTurns(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return turnDone_.wait_for(lock, limit, [&] { return turns_.size() >= count; });
}

void ThreadBoard::play() {
    // The default timer slack (50 µs) would make every reply delay late by up to that much,
    // and the panel would be charged for the board's lateness.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Both live on this thread's stack and need no lock; the assembler keeps a partial command
    // between reads.
    sim::Board board;
    sim::LineAssembler assembler;
    char bytes[4096];
    qint64 readableNs = 0;
    while (awaitBytes(readableNs)) {
        const ssize_t count = ::read(pty_.master(), bytes, sizeof bytes);
        if (count <= 0) {
            continue;
        }
        for (const sim::ReceivedLine& line : assembler.feed(QByteArrayView(bytes, count))) {
            answer(board, line.text, readableNs);
        }
    }
}

// Until the master is readable (true, with the moment it was seen so) or the board is to
// stop (false).
bool ThreadBoard::awaitBytes(qint64& readableNs) {
    // Zero makes poll return at once, so the loop spins; -1 sleeps until a descriptor is ready.
    const int timeout = waiting_ == Waiting::Spinning ? 0 : -1;
    for (;;) {
        pollfd watched[] = {{pty_.master(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        readableNs = monotonicNs();
        // Stop is checked before input, so bytes still unread at that moment get no answer.
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return false;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            return true;
        }
    }
}

void ThreadBoard::waitUntil(qint64 deadlineNs) const {
    if (waiting_ == Waiting::Blocked) {
        sleepUntil(deadlineNs);
        return;
    }
    // Sleeping ends kSpinLead early and the clock is spun for the rest, so a late wake-up within
    // that lead does not delay the reply.
    sleepUntil(deadlineNs - qint64(kSpinLead.count()) * 1000);
    while (monotonicNs() < deadlineNs) {
    }
}

void ThreadBoard::answer(sim::Board& board, const QByteArray& command, qint64 readNs) {
    const sim::Outcome outcome = board.handleLine(command, sim::Clock::now());
    if (replyDelay_.count() > 0) {
        // Counted from the readable stamp, so handling time is absorbed: with a 5000 µs delay and
        // 200 µs already spent, 4800 µs remain.
        waitUntil(readNs + qint64(replyDelay_.count()) * 1000);
    }
    writeAll(outcome.reply);
    // Stamped before locking, so a reader holding the mutex does not lengthen the turn.
    const qint64 writtenNs = monotonicNs();
    {
        std::lock_guard lock(mutex_);
        turns_.push_back({command, readNs, writtenNs});
    }
    turnDone_.notify_all();
}

bool ThreadBoard::writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(pty_.master(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno != EINTR) {
            return false;
        }
        // A short write continues from here; an interrupted one adds nothing and is retried.
        done += n > 0 ? n : 0;
    }
    return true;
}

}  // namespace relay::pty
