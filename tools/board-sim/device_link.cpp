/*
 * Builds a symlink aside and renames it into place, then takes it away on destruction. The
 * constructor first refuses a path held by anything but a symlink. Both encoded paths are kept,
 * because the destructor compares the link on disk with them before unlinking.
 */
#include "tools/board-sim/device_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <system_error>

namespace relay::sim {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void refuseNonLink(const QByteArray& path) {
    struct stat status {};
    if (lstat(path.constData(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        throw std::runtime_error(path.toStdString() + " existe e não é um link simbólico");
    }
}

// readlink adds no terminator, so its returned length sets the array's size.
QByteArray readLink(const QByteArray& path) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.constData(), target, sizeof target);
    return length < 0 ? QByteArray() : QByteArray(target, length);
}

}  // namespace

DeviceLink::DeviceLink(const QString& linkPath, const QString& target)
    : linkPath_(QFile::encodeName(linkPath)), target_(QFile::encodeName(target)) {
    refuseNonLink(linkPath_);
    // Made under a temporary name and renamed over the old link, so the path never
    // names nothing while a panel may be looking for it.
    const QByteArray temporary = linkPath_ + ".tmp" + QByteArray::number(getpid());
    // A leftover of this name would make symlink fail with EEXIST.
    unlink(temporary.constData());
    if (symlink(target_.constData(), temporary.constData()) != 0) {
        fail("symlink");
    }
    if (rename(temporary.constData(), linkPath_.constData()) != 0) {
        // unlink may overwrite errno, so rename's error is restored for fail to report.
        const int error = errno;
        unlink(temporary.constData());
        errno = error;
        fail("rename");
    }
}

DeviceLink::~DeviceLink() {
    if (readLink(linkPath_) == target_) {
        unlink(linkPath_.constData());
    }
}

}  // namespace relay::sim
