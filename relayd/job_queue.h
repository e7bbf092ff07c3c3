#pragma once
// A board's jobs, one at a time, in the order they came: opening its port, a client's
// commands, a poll of its states. A job sends its commands with Exchange::transact(), which
// waits for each reply in a nested event loop; a job pushed meanwhile (a client's request
// arriving during that wait) is queued and runs once the job in progress has ended, never
// inside it. Jobs report their own failures: one that throws ends only itself.

#include <deque>
#include <functional>

namespace relay::relayd {

class JobQueue {
public:
    using Job = std::function<void()>;

    // Runs the job now, or after the one in progress and every job pushed before it.
    void push(Job job);
    // Drops the jobs not yet started.
    void clear() { jobs_.clear(); }

private:
    std::deque<Job> jobs_;
    bool running_ = false;
};

}  // namespace relay::relayd
