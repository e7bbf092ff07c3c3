/*
 * Opens a pseudo-terminal pair and readies it before anyone learns its path: non-blocking master,
 * both descriptors close-on-exec, slave raw. Each failing step throws with its errno.
 */
#include "tools/board-sim/pty_device.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <system_error>

namespace relay::sim {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Adds one flag to those already set; serves both status flags (F_GETFL) and descriptor flags
// (F_GETFD).
void setFlag(int fd, int getCommand, int setCommand, int flag) {
    const int flags = fcntl(fd, getCommand);
    if (flags < 0 || fcntl(fd, setCommand, flags | flag) < 0) {
        fail("fcntl");
    }
}

void makeRaw(int slave) {
    termios settings{};
    if (tcgetattr(slave, &settings) != 0) {
        fail("tcgetattr");
    }
    cfmakeraw(&settings);
    if (tcsetattr(slave, TCSANOW, &settings) != 0) {
        fail("tcsetattr");
    }
}

QString pathOf(int slave) {
    char path[PATH_MAX] = {};
    // ttyname_r returns its error code, so it is copied into errno for fail.
    const int error = ttyname_r(slave, path, sizeof path);
    if (error != 0) {
        errno = error;
        fail("ttyname_r");
    }
    return QFile::decodeName(path);
}

}  // namespace

PtyDevice::PtyDevice() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    try {
        setFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
        setFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
        setFlag(slave_, F_GETFD, F_SETFD, FD_CLOEXEC);
        makeRaw(slave_);
        slavePath_ = pathOf(slave_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so both descriptors are closed
        // here.
        close(master_);
        close(slave_);
        throw;
    }
}

PtyDevice::~PtyDevice() {
    close(master_);
    close(slave_);
}

}  // namespace relay::sim
