/*
 * Plays a serial device on a pseudo-terminal from its own thread. play() sleeps in poll() on the
 * master and on a wake pipe, cuts what it reads at each CR and hands each line to answer(), which
 * records it and writes the timed pieces. Other threads ask for a stop or a hang-up by setting an
 * atomic and then calling wake(); commands_ and answer_ are shared under mutex_. Both requests are
 * looked at between rounds of the loop, so an answer already begun is finished first.
 */
#include "support/threaded_pty_board.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>

namespace relay::testing {
namespace {

void sleepUntil(qint64 deadlineNs) {
    const timespec deadline{time_t(deadlineNs / 1'000'000'000), long(deadlineNs % 1'000'000'000)};
    // The deadline is absolute, so a sleep broken by a signal resumes towards the same instant and
    // adds no delay.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

qint64 toNs(std::chrono::milliseconds delay) {
    return qint64(std::chrono::nanoseconds(delay).count());
}

}  // namespace

ThreadedPtyBoard::ThreadedPtyBoard() {
    char name[256] = {};
    int master = -1;
    if (openpty(&master, &slaveKeeper_, name, nullptr, nullptr) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        qFatal("no pseudo-terminal for the board");
    }
    // Raw mode stops the terminal from echoing the board's bytes back to it and from turning CR
    // into NL.
    termios raw{};
    tcgetattr(slaveKeeper_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slaveKeeper_, TCSANOW, &raw);
    slavePath_ = QString::fromLocal8Bit(name);
    master_ = master;
    // Started last: play() uses the descriptors set above.
    thread_ = std::thread([this] { play(); });
}

ThreadedPtyBoard::~ThreadedPtyBoard() {
    stopping_ = true;
    wake();
    thread_.join();
    for (int fd : {master_.load(), slaveKeeper_, wakePipe_[0], wakePipe_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void ThreadedPtyBoard::answerWith(std::function<Answer(const QByteArray&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

void ThreadedPtyBoard::send(const QByteArray& bytes) {
    writeAll(bytes);
}

void ThreadedPtyBoard::hangUpAfter(std::chrono::milliseconds delay) {
    hangUpAtNs_ = monotonicNs() + toNs(delay);
    wake();
}

QList<QByteArray> ThreadedPtyBoard::commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

bool ThreadedPtyBoard::waitForCommands(qsizetype count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return commandCame_.wait_for(lock, limit, [&] { return commands_.size() >= count; });
}

void ThreadedPtyBoard::wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &byte, 1);
}

void ThreadedPtyBoard::play() {
    QByteArray partial;
    char chunk[4096];
    while (!stopping_ && master_ >= 0) {
        const qint64 hangUpAt = hangUpAtNs_.load();
        int timeoutMs = -1;
        if (hangUpAt != 0) {
            const qint64 left = hangUpAt - monotonicNs();
            if (left <= 0) {
                hangUp();
                return;
            }
            // Rounded up: 1,500,000 ns left gives 2 ms. Rounded down, the last fraction would
            // become a timeout of 0 and the loop would spin until the hour came.
            timeoutMs = int((left + 999'999) / 1'000'000);
        }
        pollfd watched[] = {{master_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(watched, 2, timeoutMs) < 0 && errno != EINTR) {
            return;
        }
        const qint64 readNs = monotonicNs();
        if (watched[1].revents & POLLIN) {
            while (::read(wakePipe_[0], chunk, sizeof chunk) > 0) {
            }
        }
        if ((watched[0].revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) {
            continue;
        }
        partial.append(chunk, n);
        qsizetype end = 0;
        // One read may hold several lines or part of one: "a\rb\rc" gives two commands and leaves
        // "c" for the next read.
        while ((end = partial.indexOf('\r')) >= 0) {
            const QByteArray command = partial.left(end + 1);
            partial.remove(0, end + 1);
            answer(command, readNs);
        }
    }
}

void ThreadedPtyBoard::answer(const QByteArray& command, qint64 readNs) {
    std::function<Answer(const QByteArray&)> answer;
    {
        std::lock_guard lock(mutex_);
        commands_.append(command);
        // Copied so that it runs with the mutex free: a slow answer function holds up neither
        // commands() nor answerWith().
        answer = answer_;
    }
    commandCame_.notify_all();
    if (!answer) {
        return;
    }
    // Deadlines add up from the read, not from each write: delays of 5 and 10 ms fall due 5 and 15
    // ms after it, however long the first write took.
    qint64 at = readNs;
    for (const Piece& piece : answer(command)) {
        at += toNs(piece.delay);
        sleepUntil(at);
        writeAll(piece.bytes);
        lastPieceSentNs_ = monotonicNs();
    }
}

void ThreadedPtyBoard::writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
    }
}

void ThreadedPtyBoard::hangUp() {
    ::close(master_.exchange(-1));
    ::close(slaveKeeper_);
    slaveKeeper_ = -1;
}

}  // namespace relay::testing
