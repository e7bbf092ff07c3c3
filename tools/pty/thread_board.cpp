/*
 * A thread blocked in poll() feeds the panel's bytes to the line assembler, passes each line that
 * comes out to the simulated board, writes the reply and records the turn. Other threads see turns
 * only under the mutex, with turnDone_ waking those that wait. The destructor raises the stop and
 * joins before the members go.
 */
#include "tools/pty/thread_board.h"

#include <poll.h>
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
    const timespec deadline{time_t(deadlineNs / 1'000'000'000), long(deadlineNs % 1'000'000'000)};
    // clock_nanosleep() returns its error instead of setting errno; the deadline is absolute, so
    // going back to sleep after a signal adds no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

ThreadBoard::ThreadBoard(std::chrono::microseconds replyDelay) : replyDelay_(replyDelay) {
    thread_ = std::thread([this] { play(); });
}

ThreadBoard::~ThreadBoard() {
    stop_.raise();
    thread_.join();
}

std::size_t ThreadBoard::turnCount() const {
    std::lock_guard lock(mutex_);
    return turns_.size();
}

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
    // Both outlive a single read, so what one command changes on the board is there for the next.
    sim::Board board;
    sim::LineAssembler assembler;
    char bytes[4096];
    for (;;) {
        pollfd watched[] = {{pty_.master(), POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        const qint64 readableNs = monotonicNs();
        if (watched[1].revents != 0 || (watched[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return;
        }
        // A poll() cut short by a signal leaves revents at zero and comes through here too.
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t count = ::read(pty_.master(), bytes, sizeof bytes);
        if (count <= 0) {
            continue;
        }
        for (const sim::ReceivedLine& line : assembler.feed(QByteArrayView(bytes, count))) {
            answer(board, line.text, readableNs);
        }
    }
}

void ThreadBoard::answer(sim::Board& board, const QByteArray& command, qint64 readNs) {
    const sim::Outcome outcome = board.handleLine(command, sim::Clock::now());
    // The delay runs from readNs: with 2000 µs asked and 300 µs already spent, 1700 µs are slept.
    // A second command from the same read shares readNs, so its deadline has passed and it is
    // answered at once.
    if (replyDelay_.count() > 0) {
        sleepUntil(readNs + qint64(replyDelay_.count()) * 1000);
    }
    writeAll(outcome.reply);
    const qint64 writtenNs = monotonicNs();
    {
        std::lock_guard lock(mutex_);
        turns_.push_back({command, readNs, writtenNs});
        // Stored before the waiters wake, so whoever waited for this turn reads CPU time that
        // includes it.
        cpuNs_.store(threadCpuNs());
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
        done += n > 0 ? n : 0;
    }
    return true;
}

}  // namespace relay::pty
