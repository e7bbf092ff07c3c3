#include "tools/board-sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tools/board-sim/console.h"

namespace relay::sim {
namespace {

// What the board sends unasked: a stray "#" line, as a board's debug output might.
const QByteArray kUnsolicitedBytes = QByteArrayLiteral("#\r");
// A flood is a beat this fast: far below the panel's 100 ms of silence that ends a reply,
// so the line never falls silent, yet slow enough to stay near a real serial line's rate.
constexpr milliseconds kFloodPeriod{1};
// How much one wake reads at most, so that a panel sending without pause cannot starve the
// board's timers.
constexpr int kReadsPerWake = 16;
constexpr qsizetype kReadChunk = 4096;

[[noreturn]] void lineFailed(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

timespec untilDeadline(TimePoint deadline) {
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

void printAll(const QStringList& lines) {
    for (const QString& line : lines) {
        printLine(line);
    }
}

void earliest(std::optional<TimePoint>& soonest, const std::optional<TimePoint>& candidate) {
    if (candidate && (!soonest || *candidate < *soonest)) {
        soonest = candidate;
    }
}

}  // namespace

Simulator::Simulator(const Options& options, int line)
    : options_(options), line_(line), transmitter_(options.replyShape) {
    if (options_.chatterPeriod) {
        chatter_.emplace(*options_.chatterPeriod);
    }
    if (options_.flood) {
        flood_.emplace(kFloodPeriod);
    }
    if (!options_.transcriptPath.isEmpty()) {
        transcript_ = ::open(options_.transcriptPath.toLocal8Bit().constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (transcript_ < 0) {
            lineFailed("open transcript");
        }
    }
    if (!options_.heardPath.isEmpty()) {
        heard_ = ::open(options_.heardPath.toLocal8Bit().constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (heard_ < 0) {
            lineFailed("open heard");
        }
    }
}

Simulator::~Simulator() {
    for (int file : {transcript_, heard_}) {
        if (file >= 0) {
            ::close(file);
        }
    }
}

// Everything the line took (the transcript) or gave (what was heard), in order, so a test
// can hold a client's log or its commands against it.
void Simulator::record(int file, const char* bytes, qsizetype count) {
    qsizetype done = 0;
    while (file >= 0 && done < count) {
        const ssize_t n = ::write(file, bytes + done, size_t(count - done));
        if (n < 0 && errno != EINTR) {
            lineFailed("write record");
        }
        done += std::max<ssize_t>(n, 0);
    }
}

void Simulator::run(StopSignals& stop) {
    const TimePoint start = Clock::now();
    if (options_.runFor) {
        endAt_ = start + *options_.runFor;
    }
    if (chatter_) {
        chatter_->start(start);
    }
    for (;;) {
        const TimePoint now = Clock::now();
        if (endAt_ && now >= *endAt_) {
            return;
        }
        handleDue(now);
        transmitter_.transmit(
            now, [this](const char* bytes, qsizetype count) { return writeToLine(bytes, count); });
        const Wakeup wakeup = waitForEvents(stop.fd());
        if (wakeup.stop && stop.takeStopRequest()) {
            return;
        }
        if (wakeup.lineReadable) {
            receive();
        }
    }
}

void Simulator::handleDue(TimePoint now) {
    printAll(board_.endTimings(now));
    offerUnsolicited(chatter_, now);
    offerUnsolicited(flood_, now);
}

void Simulator::offerUnsolicited(std::optional<Ticker>& ticker, TimePoint now) {
    if (ticker && ticker->fire(now)) {
        transmitter_.offerUnsolicited(kUnsolicitedBytes);
    }
}

void Simulator::receive() {
    char bytes[kReadChunk];
    for (int read = 0; read < kReadsPerWake; ++read) {
        const ssize_t count = ::read(line_, bytes, sizeof bytes);
        if (count < 0 && wouldBlock()) {
            return;
        }
        if (count < 0) {
            lineFailed("read");
        }
        if (count == 0) {
            return;
        }
        record(heard_, bytes, count);
        const TimePoint now = Clock::now();
        for (const ReceivedLine& line : assembler_.feed(QByteArrayView(bytes, count))) {
            handleLine(line, now);
        }
    }
}

void Simulator::handleLine(const ReceivedLine& line, TimePoint now) {
    if (flood_ && !flood_->running()) {
        flood_->start(now);
    }
    if (line.overlong) {
        printNote(QStringLiteral("Linha recusada (ERRO): mais de %1 bytes sem CR")
                      .arg(LineAssembler::kLongestLine));
        answer(kErrorReply, now);
        return;
    }
    const Outcome outcome = board_.handleLine(line.text, now);
    printAll(outcome.changes);
    if (outcome.reply == kErrorReply) {
        printNote(QStringLiteral("Linha recusada (ERRO): %1").arg(readableBytes(line.text)));
    }
    answer(outcome.reply, now);
}

void Simulator::answer(const QByteArray& reply, TimePoint now) {
    if (!options_.silent) {
        transmitter_.sendReply(reply, now);
    }
}

Simulator::Wakeup Simulator::waitForEvents(int stopFd) {
    // A blocked transmitter waits for the line to take bytes, not for a time.
    const short lineEvents = POLLIN | (transmitter_.blocked() ? POLLOUT : 0);
    pollfd watched[] = {{line_, lineEvents, 0}, {stopFd, POLLIN, 0}};
    const auto deadline = nextDeadline();
    const timespec timeout = deadline ? untilDeadline(*deadline) : timespec{};
    if (ppoll(watched, 2, deadline ? &timeout : nullptr, nullptr) < 0) {
        if (errno == EINTR) {
            return {};
        }
        lineFailed("ppoll");
    }
    const bool lineReadable = (watched[0].revents & POLLIN) != 0;
    if (!lineReadable && (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        // The board's own slave descriptor rules out a hang-up; should one come anyway, going
        // on would only spin on it.
        throw std::runtime_error("o pseudo-terminal deixou de responder");
    }
    return {(watched[1].revents & POLLIN) != 0, lineReadable};
}

std::optional<TimePoint> Simulator::nextDeadline() const {
    std::optional<TimePoint> soonest = endAt_;
    earliest(soonest, board_.nextTimingEnd());
    if (!transmitter_.blocked()) {
        earliest(soonest, transmitter_.nextDue());
    }
    if (chatter_) {
        earliest(soonest, chatter_->next());
    }
    if (flood_) {
        earliest(soonest, flood_->next());
    }
    return soonest;
}

qsizetype Simulator::writeToLine(const char* bytes, qsizetype count) {
    const ssize_t written = ::write(line_, bytes, count);
    if (written < 0 && wouldBlock()) {
        return 0;
    }
    if (written < 0) {
        lineFailed("write");
    }
    record(transcript_, bytes, written);
    return written;
}

}  // namespace relay::sim
