#pragma once
// A board's jobs, one at a time: opening its port, a client's commands, a poll of its
// states. A job sends its commands with Exchange::transact(), which waits for each reply in
// a nested event loop; a job pushed meanwhile (a client's request arriving during that wait)
// is queued and runs once the job in progress has ended, never inside it. Jobs report their
// own failures: one that throws ends only itself.
//
// Each source of jobs has a lane of its own, and the lanes are taken in turn: after a job of
// one lane, the next job comes from the next lane that holds one. Within a lane jobs keep
// the order they came in. So a job never waits behind more than one job of each other lane
// per job of its own lane ahead of it: a flood of one source cannot hold up another. The
// lanes have no bound here; Board (board.h) bounds how many jobs each client source may have
// waiting, and the board's own lane holds few by design (one opening, one poll's seven queries,
// one re-read per relay at most).

#include <array>
#include <deque>
#include <functional>

namespace relay::relayd {

// Who asked for a job: the HTTP API and the web page, MQTT, or the board itself (openings,
// the poll, the states read on opening and once a timed switch-on is over).
enum class CommandSource { Http, Mqtt, Poll };
inline constexpr int kSourceCount = 3;

class JobQueue {
public:
    using Job = std::function<void()>;

    // Runs the job now, or in its lane's turn once the job in progress has ended.
    void push(CommandSource source, Job job);
    // Drops the jobs not yet started.
    void clear();

private:
    bool takeNext(Job& job);

    std::array<std::deque<Job>, kSourceCount> lanes_;
    int nextLane_ = 0;
    bool running_ = false;
};

}  // namespace relay::relayd
