/*
 * The byte raise() writes is not read back here, so the pipe stays readable and a poll begun after
 * the stop still sees it.
 */
#include "tools/pty/stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace relay::pty {

StopSignal::StopSignal() {
    if (::pipe2(pipe_, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
}

StopSignal::~StopSignal() {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void StopSignal::raise() const {
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipe_[1], &stop, 1);
}

}  // namespace relay::pty
