#pragma once
// What the board puts on the line, in the order the line carries it.
//
// Replies leave at their due time, after the reply delay, and may be cut into pieces with a
// gap between them, the way a slow board or a USB adapter hands a reply over in parts.
// Unsolicited bytes (chatter, flood) go out whenever no reply piece is due, so they can fall
// between the pieces of a reply but never inside one: bytes handed to the line are finished
// before anything else starts.
//
// The line may refuse bytes (the pseudo-terminal's buffer is full while nobody reads the
// port): the transmitter then keeps them and is blocked until the line takes bytes again.
// What waits stays bounded: replies beyond kMostWaiting bytes are dropped, and unsolicited
// bytes are only taken while none are waiting, as a real board has no room to queue them.

#include <QByteArray>
#include <deque>
#include <functional>
#include <optional>

#include "tools/board-sim/sim_clock.h"

namespace relay::sim {

struct ReplyShape {
    milliseconds delay{0};
    int pieces = 1;
    milliseconds pieceGap{20};
};

class Transmitter {
public:
    static constexpr qsizetype kMostWaiting = 64 * 1024;

    // Writes up to `count` bytes to the line and returns how many it took; 0 when the line
    // takes none for now.
    using LineWriter = std::function<qsizetype(const char* bytes, qsizetype count)>;

    explicit Transmitter(ReplyShape shape) : shape_(shape) {}

    void sendReply(const QByteArray& reply, TimePoint now);
    // False when unsolicited bytes still wait; the new ones are then dropped.
    bool offerUnsolicited(const QByteArray& bytes);

    // Hands to the line everything due by `now`, as far as the line takes it.
    void transmit(TimePoint now, const LineWriter& write);

    // True when bytes are ready but the line refused them: wait until it can take more.
    bool blocked() const { return blocked_; }
    // The next time a reply piece falls due, when one waits for its time.
    std::optional<TimePoint> nextDue() const;

private:
    struct Piece {
        TimePoint due;
        QByteArray bytes;
    };

    void queuePiece(TimePoint due, const QByteArray& bytes);
    bool startNext(TimePoint now);

    ReplyShape shape_;
    std::deque<Piece> replies_;  // due times never decrease along the queue
    qsizetype waitingReplyBytes_ = 0;
    QByteArray unsolicited_;
    QByteArray onTheLine_;  // started, not yet fully taken by the line
    bool blocked_ = false;
};

}  // namespace relay::sim
