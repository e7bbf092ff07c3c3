/*
 * Opens a pseudo-terminal pair and a stop pipe, makes the slave raw through its own descriptor,
 * and holds all four descriptors until destruction.
 */
#include "support/board_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <stdexcept>

namespace relay::bench {

BoardPty::BoardPty(bool nonBlockingMaster) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0 ||
        ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pseudo-terminal for the board");
    }
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    if (nonBlockingMaster) {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    slavePath_ = QString::fromLocal8Bit(name);
}

BoardPty::~BoardPty() {
    // The slave has been held open until now, so the master saw no hang-up when a program closed
    // its own descriptor.
    for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]}) {
        ::close(fd);
    }
}

void BoardPty::stop() const {
    // One byte is enough: the read end stays readable for as long as nobody reads it out.
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
}

}  // namespace relay::bench
