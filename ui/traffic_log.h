#pragma once
// The traffic log itself: every line the exchange logged, as its exact bytes ("[>] " or
// "[<] " first) with the wall-clock time it was logged and, for the reply of a command, how
// long the board took (from the command handed to the line to the reply framed), oldest
// first. Qt Core only, so whatever shows or writes the log (the panel, a file) reads the
// same lines.
//
// The log is bounded, since an operator leaves the window open for days and a board may
// talk without pause: it keeps the most recent lines, at most kBound.lines of them and at
// most kBound.bytes of their bytes, and drops the oldest whole lines beyond that. A line is
// never split or merged; the newest line is always kept, even alone beyond the bound. The
// bound holds at least an hour of a board talking without pause at 115200 bit/s (8N1), in
// lines of at most 255 bytes with their "[<] " prefixes.
//
// Lines are numbered from the last clear(): the first line kept is number droppedLines(),
// so a reader can tell which lines it has already seen and whether the log was cut
// (droppedLines() > 0). Whatever shows a cut log marks the cut with kCutMarker, a text
// that no traffic line can take: traffic lines begin "[>] " or "[<] ", and their readable
// form is plain ASCII while the marker is not.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <vector>

namespace relay::ui {

struct LoggedLine {
    static constexpr qint32 kNoReply = -1;

    QByteArray bytes;
    qint64 loggedAtMs = 0;          // milliseconds since the epoch, UTC
    qint32 replyTookMs = kNoReply;  // the reply of a command: how long it took

    bool isReply() const { return replyTookMs != kNoReply; }
};

struct LineTimes {
    qint64 loggedAtMs = 0;
    qint32 replyTookMs = LoggedLine::kNoReply;
};

class TrafficLog {
public:
    struct Bound {
        qsizetype lines;
        qsizetype bytes;
    };
    static constexpr Bound kBound{200'000, 44 * 1024 * 1024};
    static const QString kCutMarker;

    explicit TrafficLog(Bound bound = kBound) : bound_(bound) {}

    void append(const QByteArray& bytes, qint64 loggedAtMs,
                qint32 replyTookMs = LoggedLine::kNoReply);
    void clear();

    // Lines kept, numbered from droppedLines() to endLine() - 1.
    qsizetype size() const { return qsizetype(endLine() - dropped_); }
    qint64 droppedLines() const { return dropped_; }
    qint64 endLine() const { return chunks_.empty() ? dropped_ : chunks_.back().endLine(); }
    LoggedLine line(qint64 number) const;
    // The line's bytes where the log keeps them: valid until the next append() or clear().
    QByteArrayView bytesOf(qint64 number) const;
    LineTimes timesOf(qint64 number) const;
    qsizetype byteCount() const { return bytes_; }
    Bound bound() const { return bound_; }

private:
    // Lines are kept back to back in chunks of about kChunkBytes, each line its offset and
    // times beside them: 16 bytes a line besides its bytes (an offset stays within its
    // chunk's kChunkBytes, since a longer line starts a chunk of its own), where an array of its
    // own per line would cost some 60 more. A chunk goes once its last line is dropped, and its
    // memory is taken for the next chunk: a full log turns over its chunks without
    // handing megabytes back and forth with the allocator, which would scatter them.
    static constexpr qsizetype kChunkBytes = 1024 * 1024;
    struct Entry {
        qint64 loggedAtMs;
        quint32 offset;
        qint32 replyTookMs;
    };
    static_assert(sizeof(Entry) == 16);
    struct Chunk {
        QByteArray bytes;
        std::vector<Entry> entries;
        qint64 firstLine;      // number of entries[0]
        std::size_t kept = 0;  // entries before this one are dropped
        qint64 endLine() const { return firstLine + qint64(entries.size()); }
        qsizetype lengthOf(std::size_t index) const;
    };

    Chunk& chunkWithRoomFor(qsizetype size);
    Chunk newChunk(qsizetype size);
    const Chunk& chunkOf(qint64 number) const;
    void dropOldest();

    Bound bound_;
    std::deque<Chunk> chunks_;
    Chunk spare_{QByteArray(), {}, 0};
    qsizetype bytes_ = 0;
    qint64 dropped_ = 0;
};

}  // namespace relay::ui
