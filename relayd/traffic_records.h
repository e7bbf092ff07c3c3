#pragma once
// A board's traffic log as relayd keeps it: every line the exchange logged ("[>] " + the
// command as sent, "[<] " + the bytes received), with the wall-clock time it was logged
// (milliseconds since the epoch, UTC), a number that grows by one per line, and, for a reply,
// how long the board took from the command's handing to the port to the reply's framing, and
// the seat of the job whose line it is (command_seat.h; none for bytes no command waited for).
// The newest kCapacity lines are kept; older ones are dropped, oldest first.

#include <QByteArray>
#include <QList>
#include <deque>

#include "relayd/command_seat.h"

namespace relay::relayd {

struct TrafficRecord {
    qint64 sequence = 0;
    qint64 timeMs = 0;
    QByteArray line;
    qint64 tookNs = 0;  // 0 for a line that is no reply
    CommandSeat seat;
};

class TrafficRecords {
public:
    static constexpr qsizetype kCapacity = 5000;

    const TrafficRecord& append(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                                const CommandSeat& seat = {});
    // The lines logged at or after `timeMs`, oldest first, at most `limit` of them (the
    // newest ones when there are more).
    QList<TrafficRecord> since(qint64 timeMs, qsizetype limit = kCapacity) const;

private:
    std::deque<TrafficRecord> records_;
    qint64 next_ = 1;
};

}  // namespace relay::relayd
