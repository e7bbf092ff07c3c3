#pragma once
// How a board's thread, blocked in poll() on its master, is told to stop: a pipe whose
// reading end it polls beside the master, readable once raise() was called.

namespace relay::pty {

class StopSignal {
public:
    // Throws std::system_error when no pipe can be had.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int fd() const { return pipe_[0]; }
    void raise() const;

private:
    int pipe_[2] = {-1, -1};
};

}  // namespace relay::pty
