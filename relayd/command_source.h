#pragma once
// Who asked for a job on a board: the HTTP API and the web page, MQTT, or the board itself
// (openings, the poll, the states read on opening and once a timed switch-on is over). Each
// source is a lane of the board's exchange (link/exchange.h), and the lanes take turns: a
// flood of one source makes a job of another wait behind one job of it at most.

namespace relay::relayd {

enum class CommandSource { Http, Mqtt, Poll };
inline constexpr int kSourceCount = 3;

// The source's lane in the board's exchange.
inline int laneOf(CommandSource source) {
    return static_cast<int>(source);
}

}  // namespace relay::relayd
