/*
 * Cuts received bytes into lines by silence and by size, judging time only from the instants
 * passed in. commandSent() opens a wait, receive() gathers bytes in pending_, and advance() frames
 * them once deadline() is reached; finished lines stay in lines_ until takeLines(). Bytes left
 * from before a command must go through takeUpUnframed() first, or they would count towards its
 * reply.
 */
#include "link/framing_core.h"

#include <algorithm>
#include <utility>

namespace relay::link {

void FramingCore::commandSent(const QByteArray& handed, Instant handedAt,
                              std::chrono::nanoseconds wireTime,
                              std::chrono::nanoseconds replyWait) {
    lines_.push_back({LineKind::Sent, handed, handedAt});
    awaitingReply_ = true;
    commandGone_ = handedAt + std::chrono::duration_cast<Clock::duration>(wireTime);
    firstByteWait_ =
        std::max<Clock::duration>(kSilence, std::chrono::duration_cast<Clock::duration>(replyWait));
}

void FramingCore::commandCut(const QByteArray& handed, Instant handedAt) {
    // No wait is opened here, so deadline() expects no reply to the part sent.
    lines_.push_back({LineKind::Sent, handed, handedAt});
}

void FramingCore::receive(const QByteArray& bytes, Instant seen) {
    // An empty chunk must not move lastSeen_, which would prolong the silence.
    if (bytes.isEmpty()) {
        return;
    }
    pending_ += bytes;
    lastSeen_ = seen;
    frameFullBuffers(seen);
}

std::optional<FramingCore::Instant> FramingCore::deadline() const {
    if (awaitingReply_) {
        if (pending_.isEmpty()) {
            return commandGone_ + firstByteWait_;
        }
        // Bytes can be seen before the command has left the line: gone at 50 ms and last byte at
        // 20 ms, the deadline is 150 ms, not 120.
        return std::max(commandGone_ + kSilence, lastSeen_ + kSilence);
    }
    if (pending_.isEmpty()) {
        return std::nullopt;
    }
    return lastSeen_ + kSilence;
}

void FramingCore::advance(Instant now) {
    const std::optional<Instant> due = deadline();
    if (due && now >= *due) {
        frame(nextKind(), pending_.size(), now);
    }
}

void FramingCore::frameAll(Instant now) {
    if (awaitingReply_) {
        frame(LineKind::Reply, std::min<qsizetype>(pending_.size(), kMaxReply), now);
    }
    takeUpUnframed(now);
}

void FramingCore::takeUpUnframed(Instant now) {
    while (!pending_.isEmpty()) {
        frame(LineKind::Unheard, std::min<qsizetype>(pending_.size(), kMaxReply), now);
    }
}

void FramingCore::abandonWait() {
    awaitingReply_ = false;
}

std::vector<FramingCore::Line> FramingCore::takeLines() {
    return std::exchange(lines_, {});
}

void FramingCore::frame(LineKind kind, qsizetype count, Instant at) {
    // A reply is logged even with no bytes, which is how an unanswered command's wait ends.
    if (kind == LineKind::Reply) {
        awaitingReply_ = false;
    } else if (count == 0) {
        return;
    }
    lines_.push_back({kind, pending_.left(count), at});
    pending_.remove(0, count);
}

// The bound: a full buffer is framed the moment its last byte is seen. What is left of the
// bytes keeps the silence of the last byte seen.
void FramingCore::frameFullBuffers(Instant at) {
    // 600 bytes at once give two lines of 255 and leave 90 pending. The kind is asked anew each
    // time, since framing a reply closes the wait.
    while (pending_.size() >= kMaxReply) {
        frame(nextKind(), kMaxReply, at);
    }
}

}  // namespace relay::link
