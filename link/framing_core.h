#pragma once
// The silence framing of the board's replies, with no event loop and no timer: bytes go in
// with the moment they were seen, commands go in with the moment they were handed to the
// line, time is advanced by the caller, and out come the lines of the traffic log (the
// command sent, the reply of the command that waits, bytes that no command waits for) and
// the next moment at which something is due.
//
// Rules:
// - A reply ends 100 ms after its last byte was seen, and never before 100 ms after the
//   command's last byte can have left the line (handed + wire time); a silent board's reply
//   is empty and ends at that second moment.
// - A reply wait given with the command (a network's round trip) holds a reply that has
//   no byte yet open until that long after the command's last byte can have left the line;
//   a silent board's reply is empty and ends then. From its first byte on, the reply ends
//   by the silence as above. Without a reply wait the silence alone decides.
// - At 255 bytes a reply ends at once, so that a buffer of 256 keeps its closing zero and a
//   board that never falls silent cannot hold a wait; bytes beyond go on as bytes that no
//   command waits for.
// - Bytes that no command waits for (unsolicited, after a reply was framed, beyond 255) are
//   framed by the same silence and the same bound, each run a line of its own. They never
//   become the reply of a later command: takeUpUnframed() logs them before a command is sent.
// - Every byte that went in comes out exactly once, in the order it went in.
//
// Times must not go backwards from one call to the next.

#include <QByteArray>
#include <chrono>
#include <optional>
#include <vector>

namespace relay::link {

class FramingCore {
public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;

    static constexpr std::chrono::milliseconds kSilence{100};
    static constexpr int kMaxReply = 255;

    enum class LineKind {
        Sent,     // the command's bytes handed to the line
        Reply,    // the reply of the command that waited (possibly empty)
        Unheard,  // bytes that no command waits for
    };
    struct Line {
        LineKind kind;
        QByteArray bytes;
        Instant at;  // when it was sent or framed
    };

    // The command's bytes were handed to the line at `handed`; they take `wireTime` to
    // leave it, and the reply's first byte is awaited for `replyWait` after that. Logs them
    // and starts the wait for their reply.
    void commandSent(const QByteArray& handed, Instant handedAt, std::chrono::nanoseconds wireTime,
                     std::chrono::nanoseconds replyWait = {});
    // Only part of a command was handed to the line before the write failed: logs that
    // part; no reply is awaited.
    void commandCut(const QByteArray& handed, Instant handedAt);
    // Bytes taken off the line, seen at `seen`.
    void receive(const QByteArray& bytes, Instant seen);
    // Frames what is due at `now`.
    void advance(Instant now);
    // Frames everything at once, as if its silence had passed: the reply of a waiting
    // command first, then the rest as bytes that no command waits for. For a line that is
    // lost.
    void frameAll(Instant now);
    // Logs every unframed byte as bytes that no command waits for; before a command is sent.
    void takeUpUnframed(Instant now);
    // Ends the wait without framing a reply (the exchange is shut down); unframed bytes stay.
    void abandonWait();

    bool awaitingReply() const { return awaitingReply_; }
    qsizetype unframedBytes() const { return pending_.size(); }
    // The next moment at which advance() frames something; none while nothing is due.
    std::optional<Instant> deadline() const;
    // The lines logged since the last call, oldest first (taking none allocates nothing).
    std::vector<Line> takeLines();

private:
    void frame(LineKind kind, qsizetype count, Instant at);
    void frameFullBuffers(Instant at);
    LineKind nextKind() const { return awaitingReply_ ? LineKind::Reply : LineKind::Unheard; }

    QByteArray pending_;
    Instant lastSeen_{};
    Instant commandGone_{};
    Clock::duration firstByteWait_{kSilence};
    bool awaitingReply_ = false;
    std::vector<Line> lines_;
};

}  // namespace relay::link
