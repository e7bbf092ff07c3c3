/*
 * The constructor opens the pair, sets its descriptor flags, makes the slave raw and looks up its
 * path; a failing step becomes a std::system_error built from errno. hangUp() serves the
 * destructor, the failed constructor and outside callers alike.
 */
#include "tools/pty/pty_pair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <system_error>

namespace relay::pty {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void setFlag(int fd, int getCommand, int setCommand, int flag) {
    // The present flags are read first because the set command replaces them all.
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
    const int error = ttyname_r(slave, path, sizeof path);
    if (error != 0) {
        // ttyname_r() returns its error, while fail() takes it from errno.
        errno = error;
        fail("ttyname_r");
    }
    return QFile::decodeName(path);
}

}  // namespace

PtyPair::PtyPair(Master master) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        fail("openpty");
    }
    try {
        if (master == Master::NonBlocking) {
            setFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
        }
        setFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
        setFlag(slave_, F_GETFD, F_SETFD, FD_CLOEXEC);
        makeRaw(slave_);
        slavePath_ = pathOf(slave_);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the descriptors are closed here.
        hangUp();
        throw;
    }
}

PtyPair::~PtyPair() {
    hangUp();
}

void PtyPair::hangUp() {
    // Each closed descriptor becomes -1, so a repeated call closes nothing twice.
    for (int* fd : {&master_, &slave_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace relay::pty
