/*
 * Stores the lines in a queue of chunks, filled at the back and emptied at the front. An append
 * finds room, records the line's offset and times, adds its bytes, then drops old lines until the
 * bound holds. Readers go from line number to chunk to entry, which works because chunks follow
 * one another without gaps in the numbering.
 */
#include "ui/traffic_log.h"

#include <algorithm>

namespace relay::ui {

const QString TrafficLog::kCutMarker =
    QStringLiteral("\u2026 linhas mais antigas descartadas (o registro guarda as mais recentes)");

// A line ends where the next begins, the last one where the bytes end: offsets 0 and 10 in 25
// bytes give lengths 10 and 15.
qsizetype TrafficLog::Chunk::lengthOf(std::size_t index) const {
    const qsizetype end =
        index + 1 < entries.size() ? qsizetype(entries[index + 1].offset) : bytes.size();
    return end - qsizetype(entries[index].offset);
}

void TrafficLog::append(const QByteArray& bytes, qint64 loggedAtMs, qint32 replyTookMs) {
    Chunk& chunk = chunkWithRoomFor(bytes.size());
    // Recorded before the bytes are added, while the chunk's size is still this line's offset.
    chunk.entries.push_back({loggedAtMs, quint32(chunk.bytes.size()), replyTookMs});
    chunk.bytes.append(bytes);
    bytes_ += bytes.size();
    while (size() > 1 && (size() > bound_.lines || bytes_ > bound_.bytes)) {
        dropOldest();
    }
}

TrafficLog::Chunk& TrafficLog::chunkWithRoomFor(qsizetype size) {
    if (chunks_.empty() || chunks_.back().bytes.size() + size > kChunkBytes) {
        if (!chunks_.empty()) {
            chunks_.back().entries.shrink_to_fit();
        }
        chunks_.push_back(newChunk(size));
    }
    return chunks_.back();
}

TrafficLog::Chunk TrafficLog::newChunk(qsizetype size) {
    // Numbering goes on from the last chunk, so this must run before the new one is queued.
    Chunk chunk{QByteArray(), {}, endLine()};
    if (size <= kChunkBytes && spare_.bytes.capacity() >= kChunkBytes) {
        chunk.bytes = std::move(spare_.bytes);
        chunk.entries = std::move(spare_.entries);
        // Unlike clear(), truncate(0) keeps the reserved memory, which is the point of the spare.
        chunk.bytes.truncate(0);
        chunk.entries.clear();
        spare_ = Chunk{QByteArray(), {}, 0};
    } else {
        chunk.bytes.reserve(std::max(size, kChunkBytes));
    }
    return chunk;
}

void TrafficLog::dropOldest() {
    Chunk& oldest = chunks_.front();
    // Must come before kept moves on, or the next line's length would be subtracted.
    bytes_ -= oldest.lengthOf(oldest.kept);
    ++dropped_;
    if (++oldest.kept == oldest.entries.size()) {
        if (oldest.bytes.capacity() <= kChunkBytes) {
            spare_ = std::move(oldest);
        }
        chunks_.pop_front();
    }
}

// The number must be that of a kept line. With chunks starting at 0, 500 and 900, number 700 stops
// the search at 900, and the chunk before it, from 500, holds the line as entry 200.
const TrafficLog::Chunk& TrafficLog::chunkOf(qint64 number) const {
    const auto after = std::upper_bound(
        chunks_.begin(), chunks_.end(), number,
        [](qint64 wanted, const Chunk& chunk) { return wanted < chunk.firstLine; });
    return *(after - 1);
}

// Copies the bytes, so the result outlives later appends, unlike the view from bytesOf.
LoggedLine TrafficLog::line(qint64 number) const {
    const Chunk& chunk = chunkOf(number);
    const Entry& entry = chunk.entries[std::size_t(number - chunk.firstLine)];
    return {bytesOf(number).toByteArray(), entry.loggedAtMs, entry.replyTookMs};
}

QByteArrayView TrafficLog::bytesOf(qint64 number) const {
    const Chunk& chunk = chunkOf(number);
    const auto index = std::size_t(number - chunk.firstLine);
    return QByteArrayView(chunk.bytes).sliced(chunk.entries[index].offset, chunk.lengthOf(index));
}

LineTimes TrafficLog::timesOf(qint64 number) const {
    const Chunk& chunk = chunkOf(number);
    const Entry& entry = chunk.entries[std::size_t(number - chunk.firstLine)];
    return {entry.loggedAtMs, entry.replyTookMs};
}

void TrafficLog::clear() {
    // Swapped out rather than cleared, so the memory goes back with it.
    std::deque<Chunk>().swap(chunks_);
    spare_ = Chunk{QByteArray(), {}, 0};
    bytes_ = 0;
    dropped_ = 0;
}

}  // namespace relay::ui
