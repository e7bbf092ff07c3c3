/*
 * Keeps a bounded log in a deque: append() drops the front before adding at the back, and since()
 * copies out its tail.
 */
#include "relayd/traffic_records.h"

#include <algorithm>

namespace relay::relayd {

const TrafficRecord& TrafficRecords::append(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                                            const CommandSeat& seat) {
    if (static_cast<qsizetype>(records_.size()) >= kCapacity) {
        records_.pop_front();
    }
    records_.push_back({next_++, timeMs, line, tookNs, seat});
    return records_.back();
}

QList<TrafficRecord> TrafficRecords::since(qint64 timeMs, qsizetype limit) const {
    auto first =
        std::find_if(records_.begin(), records_.end(),
                     [timeMs](const TrafficRecord& record) { return record.timeMs >= timeMs; });
    const auto count = static_cast<qsizetype>(std::distance(first, records_.end()));
    // Skips the oldest matches: with 10 found and a limit of 3, `first` moves on by 7.
    if (count > limit) {
        first += count - limit;
    }
    return QList<TrafficRecord>(first, records_.end());
}

}  // namespace relay::relayd
