/*
 * Queues reply pieces by due time beside one slot of unsolicited bytes. transmit finishes what is
 * already on the line before startNext picks more, so a partly written piece is never broken into.
 * Due replies go before unsolicited bytes.
 */
#include "tools/board-sim/transmitter.h"

#include <algorithm>

namespace relay::sim {

void Transmitter::sendReply(const QByteArray& reply, TimePoint now) {
    // A reply that would pass the limit is dropped whole, never cut.
    if (reply.isEmpty() || waitingReplyBytes_ + reply.size() > kMostWaiting) {
        return;
    }
    // Pieces as even as the length allows; never more pieces than bytes.
    const qsizetype pieces = std::min<qsizetype>(std::max(shape_.pieces, 1), reply.size());
    TimePoint due = now + shape_.delay;
    qsizetype start = 0;
    for (qsizetype piece = 1; piece <= pieces; ++piece) {
        // Rounding the running end loses no byte: 5 bytes in 3 pieces end at 1, 3 and 5.
        const qsizetype end = reply.size() * piece / pieces;
        queuePiece(due, reply.sliced(start, end - start));
        start = end;
        due += shape_.pieceGap;
    }
}

void Transmitter::queuePiece(TimePoint due, const QByteArray& bytes) {
    // A reply never overtakes the one before it, whatever the delay.
    if (!replies_.empty()) {
        due = std::max(due, replies_.back().due);
    }
    replies_.push_back({due, bytes});
    waitingReplyBytes_ += bytes.size();
}

bool Transmitter::offerUnsolicited(const QByteArray& bytes) {
    if (!unsolicited_.isEmpty()) {
        return false;
    }
    unsolicited_ = bytes;
    return true;
}

void Transmitter::transmit(TimePoint now, const LineWriter& write) {
    blocked_ = false;
    while (!onTheLine_.isEmpty() || startNext(now)) {
        const qsizetype taken = write(onTheLine_.constData(), onTheLine_.size());
        onTheLine_.remove(0, taken);
        // A short write leaves the rest here for the next transmit call.
        if (!onTheLine_.isEmpty()) {
            blocked_ = true;
            return;
        }
    }
}

bool Transmitter::startNext(TimePoint now) {
    if (!replies_.empty() && replies_.front().due <= now) {
        onTheLine_ = replies_.front().bytes;
        waitingReplyBytes_ -= onTheLine_.size();
        replies_.pop_front();
        return true;
    }
    if (!unsolicited_.isEmpty()) {
        // onTheLine_ is empty here, so the swap also frees the slot for the next offer.
        onTheLine_.swap(unsolicited_);
        return true;
    }
    return false;
}

std::optional<TimePoint> Transmitter::nextDue() const {
    if (replies_.empty()) {
        return std::nullopt;
    }
    return replies_.front().due;
}

}  // namespace relay::sim
