#include "relayd/job_queue.h"

#include <exception>

namespace relay::relayd {

void JobQueue::push(CommandSource source, Job job) {
    lanes_[static_cast<size_t>(source)].push_back(std::move(job));
    if (running_) {
        return;
    }
    running_ = true;
    Job next;
    while (takeNext(next)) {
        try {
            next();
        } catch (const std::exception&) {
            // The job has said what went wrong where its client hears it; the queue goes on.
        }
    }
    running_ = false;
}

void JobQueue::clear() {
    for (std::deque<Job>& lane : lanes_) {
        lane.clear();
    }
}

// The first job of the first lane that holds one, from the lane after the last one taken.
bool JobQueue::takeNext(Job& job) {
    for (int step = 0; step < kSourceCount; ++step) {
        const int lane = (nextLane_ + step) % kSourceCount;
        std::deque<Job>& jobs = lanes_[static_cast<size_t>(lane)];
        if (!jobs.empty()) {
            job = std::move(jobs.front());
            jobs.pop_front();
            nextLane_ = (lane + 1) % kSourceCount;
            return true;
        }
    }
    return false;
}

}  // namespace relay::relayd
