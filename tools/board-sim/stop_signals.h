#pragma once
// SIGINT and SIGTERM as something to wait for. The signals are blocked and read from a
// signalfd, so they arrive as an ordinary readable descriptor in the board's wait: no code
// runs inside a signal handler, and a stop request cannot slip in between checking for it
// and starting to wait.

namespace relay::sim {

class StopSignals {
public:
    // Throws std::system_error.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Readable once a stop was asked for.
    int fd() const { return fd_; }
    // True when a stop request was waiting; takes it.
    bool takeStopRequest();

private:
    int fd_ = -1;
};

}  // namespace relay::sim
