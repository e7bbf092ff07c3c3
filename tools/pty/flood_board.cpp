/*
 * The thread started by the constructor polls the master and the stop pipe together, writing the
 * repeated pattern and stamping commands as they arrive. The place in the pattern belongs to that
 * thread alone, the written count is atomic, and the command stamps are shared under the mutex.
 * The destructor raises the stop and joins before any member goes.
 */
#include "tools/pty/flood_board.h"

#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tools/pty/clock.h"

namespace relay::pty {
namespace {

constexpr qint64 kChunk = 4096;
// A paced flood writes every 10 ms: far below the panel's 100 ms of silence, so the line
// never falls silent.
constexpr qint64 kPacingNs = 10'000'000;

QByteArray floodPattern(bool zeroBytes) {
    if (zeroBytes) {
        return QByteArray(kChunk, '\0');
    }
    QByteArray text;
    // Whole lines are added until kChunk is reached: 75 lines of 55 bytes make 4125, so wrapping
    // round never cuts a line.
    while (text.size() < kChunk) {
        text += "2;1;0;3;1;4;0;5;1;6;0;7;1; ESTADO DOS RELES 0123456789\r";
    }
    return text;
}

}  // namespace

FloodBoard::FloodBoard(qint64 bytesPerSecond, bool zeroBytes)
    : bytesPerSecond_(bytesPerSecond), pattern_(floodPattern(zeroBytes)) {
    thread_ = std::thread([this] { play(); });
}

FloodBoard::~FloodBoard() {
    stop_.raise();
    thread_.join();
}

std::size_t FloodBoard::commandCount() const {
    std::lock_guard lock(mutex_);
    return commandReadNs_.size();
}

qint64 FloodBoard::commandReadNs(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return commandReadNs_.at(index);
}

// Paced: each 10 ms step may write what the rate allows since the start. Unpaced: write
// whenever the pseudo-terminal has room.
void FloodBoard::play() {
    const qint64 startNs = monotonicNs();
    qint64 nextStepNs = startNs;
    for (;;) {
        const bool paced = bytesPerSecond_ > 0;
        const qint64 now = monotonicNs();
        // The allowance counts from the start, so a late step is made up by the next: at 11520
        // bytes/s, the first 10 ms allow 115 bytes, less what is already written.
        const qint64 due =
            paced ? (now - startNs) * bytesPerSecond_ / 1'000'000'000 - written_.load() : kChunk;
        const bool wantsToWrite = due > 0 && (!paced || now >= nextStepNs);
        const int timeoutMs =
            wantsToWrite ? -1 : int(std::max<qint64>(1, (nextStepNs - now) / 1'000'000));
        // POLLOUT is asked for only when bytes are due: a pty with room would otherwise end each
        // poll at once and spin the loop.
        pollfd watched[] = {{pty_.master(), short(POLLIN | (wantsToWrite ? POLLOUT : 0)), 0},
                            {stop_.fd(), POLLIN, 0}};
        if (::poll(watched, 2, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0) {
            return;
        }
        if ((watched[0].revents & POLLIN) != 0) {
            takeCommands();
        }
        if (wantsToWrite && (watched[0].revents & POLLOUT) != 0) {
            for (qint64 left = due; left > 0;) {
                const qint64 n = writeSome(std::min(left, kChunk));
                if (n <= 0) {
                    break;
                }
                left -= n;
            }
            nextStepNs = monotonicNs() + kPacingNs;
        }
    }
}

void FloodBoard::takeCommands() {
    // Stamped before the read, so the read's own time is not counted; commands arriving in one
    // chunk share the stamp.
    const qint64 readableNs = monotonicNs();
    char bytes[4096];
    const ssize_t count = ::read(pty_.master(), bytes, sizeof bytes);
    std::lock_guard lock(mutex_);
    for (ssize_t i = 0; i < count; ++i) {
        if (bytes[i] == '\r') {
            commandReadNs_.push_back(readableNs);
        }
    }
}

qint64 FloodBoard::writeSome(qint64 most) {
    // Stops at the pattern's end and later moves on only by what was taken, so a short write
    // resumes at the right byte.
    const qint64 fromPattern = std::min(most, pattern_.size() - patternOffset_);
    const ssize_t n =
        ::write(pty_.master(), pattern_.constData() + patternOffset_, size_t(fromPattern));
    if (n > 0) {
        written_ += n;
        patternOffset_ = (patternOffset_ + n) % pattern_.size();
    }
    return n;
}

}  // namespace relay::pty
