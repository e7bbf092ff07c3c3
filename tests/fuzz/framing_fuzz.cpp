// Feeds the framing core arbitrary schedules of arriving bytes, passing time, commands sent
// at any moment (one waits at a time, the others queue as the exchange queues them), cut
// writes, lost lines and abandoned waits, each step at an explicit moment. Every schedule must
// keep these, at every step and once all is due:
// - every byte that arrived is logged exactly once, in arrival order, and every command
//   handed over is logged as sent, in order;
// - a reply or an unheard line holds at most 255 bytes, and an unheard line is never empty;
//   a line framed as bytes arrive (not by time or a lost line) holds exactly 255, and fewer
//   than 255 bytes are ever left unframed;
// - a line framed by the passing of time ends no sooner than 100 ms after its last byte was
//   seen, and a reply no sooner than 100 ms after its command left the line;
// - nothing due is left undone: after advance(now) the next deadline lies after now;
// - at the end no wait is left and no byte is unframed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "link/framing_core.h"

namespace {

using relay::link::FramingCore;
using Kind = FramingCore::LineKind;
using namespace std::chrono_literals;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "framing fault: %s\n", what);
        std::abort();
    }
}

class Schedule {
public:
    Schedule(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return done() ? 0 : data_[at_++]; }
    QByteArray bytes(size_t count) {
        count = std::min(count, size_ - at_);
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(count));
        at_ += count;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class Player {
public:
    Player(const uint8_t* data, size_t size) : schedule_(data, size) {}

    void play() {
        while (!schedule_.done()) {
            step(schedule_.byte());
        }
        while (const auto due = core_.deadline()) {
            now_ = std::max(now_, *due);
            advance();
            sendQueued();
        }
        require(!core_.awaitingReply(), "a wait did not end");
        require(queued_.empty(), "a command was never sent");
        require(core_.unframedBytes() == 0, "bytes left unframed");
        require(logged_ == arrived_, "received bytes lost, repeated or reordered in the log");
        require(loggedSent_ == sent_, "sent bytes and their log differ");
    }

private:
    void step(uint8_t op) {
        switch (op % 8) {
            case 0:
            case 1:
                arrive(schedule_.bytes(op / 8 % 16 + 1));
                break;
            case 2:
                arrive(schedule_.bytes(size_t(op) * 2));
                break;
            case 3:
                now_ += std::chrono::milliseconds(op / 8 * 7);  // up to 217 ms
                advance();
                break;
            case 4:
                queued_.push_back("2;" + QByteArray::number(++commands_ % 7 + 1) + ";\r");
                wireTimes_.push_back(std::chrono::milliseconds(op / 8 % 4 * 40));
                break;
            case 5:
                now_ += std::chrono::microseconds(op * 397);
                break;
            case 6:
                if (op & 0x80) {
                    core_.frameAll(now_);  // the line is lost
                } else {
                    core_.abandonWait();  // shut down
                }
                collect(false);
                break;
            case 7:
                core_.commandCut("3;1", now_);
                sent_ += "3;1";
                collect(false);
                break;
        }
        sendQueued();
    }

    void arrive(const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        arrived_ += bytes;
        arrivalNs_.insert(arrivalNs_.end(), size_t(bytes.size()), now_);
        core_.receive(bytes, now_);
        for (const FramingCore::Line& line : collect(false)) {
            require(line.bytes.size() == FramingCore::kMaxReply, "framed before 255 bytes were in");
        }
        require(core_.unframedBytes() < FramingCore::kMaxReply, "a full buffer left unframed");
    }

    void advance() {
        core_.advance(now_);
        collect(true);
        const auto due = core_.deadline();
        require(!due || *due > now_, "something due was left undone");
    }

    void sendQueued() {
        if (core_.awaitingReply() || queued_.empty()) {
            return;
        }
        core_.takeUpUnframed(now_);
        collect(false);
        const QByteArray command = queued_.front();
        queued_.pop_front();
        commandGone_ = now_ + wireTimes_.front();
        core_.commandSent(command, now_, wireTimes_.front());
        wireTimes_.pop_front();
        sent_ += command;
        collect(false);
    }

    // `byTime`: the lines were framed by the passing of time, so their silences must be over.
    // Returns the received lines.
    std::vector<FramingCore::Line> collect(bool byTime) {
        std::vector<FramingCore::Line> received;
        for (const FramingCore::Line& line : core_.takeLines()) {
            if (line.kind == Kind::Sent) {
                loggedSent_ += line.bytes;
                continue;
            }
            received.push_back(line);
            require(line.bytes.size() <= FramingCore::kMaxReply, "line longer than the buffer");
            require(line.kind == Kind::Reply || !line.bytes.isEmpty(), "empty unheard line");
            logged_ += line.bytes;
            if (!byTime) {
                continue;
            }
            if (!line.bytes.isEmpty()) {
                const auto lastSeen = arrivalNs_[size_t(logged_.size()) - 1];
                require(line.at >= lastSeen + FramingCore::kSilence, "line cut before its silence");
            }
            if (line.kind == Kind::Reply) {
                require(line.at >= commandGone_ + FramingCore::kSilence,
                        "reply ended before the command had left");
            }
        }
        return received;
    }

    Schedule schedule_;
    FramingCore core_;
    FramingCore::Instant now_{};
    FramingCore::Instant commandGone_{};
    std::deque<QByteArray> queued_;
    std::deque<std::chrono::milliseconds> wireTimes_;
    std::vector<FramingCore::Instant> arrivalNs_;
    QByteArray arrived_;
    QByteArray logged_;
    QByteArray sent_;
    QByteArray loggedSent_;
    int commands_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Player(data, size).play();
    return 0;
}
