#pragma once
// The board's sense of time. Every deadline of the simulated board (the end of a timed
// switch-on, a delayed reply, the next chatter) is a point on the monotonic clock, so that
// the logic can be driven by a test with made-up time points and by the program with the
// real clock alike.

#include <chrono>

namespace relay::sim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;
using std::chrono::milliseconds;

}  // namespace relay::sim
