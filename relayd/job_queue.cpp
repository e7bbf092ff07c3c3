#include "relayd/job_queue.h"

#include <exception>

namespace relay::relayd {

void JobQueue::push(Job job) {
    jobs_.push_back(std::move(job));
    if (running_) {
        return;
    }
    running_ = true;
    while (!jobs_.empty()) {
        const Job next = std::move(jobs_.front());
        jobs_.pop_front();
        try {
            next();
        } catch (const std::exception&) {
            // The job has said what went wrong where its client hears it; the queue goes on.
        }
    }
    running_ = false;
}

}  // namespace relay::relayd
