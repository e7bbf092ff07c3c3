#pragma once
// Where a reply's 100 ms of silence starts, as a real line would have it. The exchange ends a
// reply 100 ms after its last byte was seen, and never before 100 ms after the command's last
// byte can have left the line (handed to the system + the command's wire time at the set
// rate and framing). On a real line the reply's last byte always comes after the command has
// left the wire, so the reply ends 100 ms after that byte. A pseudo-terminal moves bytes at
// once whatever the rate: a board that answers at once has its reply written before the
// command could have left a real line, and the reply ends 100 ms after the command's wire
// time instead. Counted from the later of the two moments, the ideal end of reply is exactly
// 100 ms on either.
//
// The command's moment is the one the board stamped (its last byte readable), a little
// after the panel handed it over, so the figure can come out below 100 ms by that hand-over,
// a few microseconds on a local pseudo-terminal.

#include <QtGlobal>
#include <algorithm>
#include <chrono>

#include "tools/pty/thread_board.h"

namespace relay::bench {

// The later of the reply's last byte and the command's moment plus its wire time.
inline qint64 silenceStartNs(qint64 replyLastByteNs, qint64 commandNs,
                             std::chrono::microseconds commandWireTime) {
    return std::max(replyLastByteNs, commandNs + qint64(commandWireTime.count()) * 1000);
}

// The same for a turn of the board: its write of the reply's last byte returned, the
// command's last byte readable on it.
inline qint64 silenceStartNs(const pty::Turn& turn, std::chrono::microseconds commandWireTime) {
    return silenceStartNs(turn.replyWrittenNs, turn.commandReadNs, commandWireTime);
}

}  // namespace relay::bench
