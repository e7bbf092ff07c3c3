#include "platform/file_access.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#else
#include <QFileInfo>
#include <QTemporaryFile>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

std::optional<FileAccess> fileAccess(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileAccess{S_ISREG(status.st_mode), static_cast<unsigned>(status.st_mode & 07777),
                      status.st_uid == ::geteuid()};
}

#else

namespace {

unsigned modeBits(QFileDevice::Permissions permissions) {
    static constexpr struct {
        QFileDevice::Permission permission;
        unsigned bit;
    } kBits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01},
    };
    unsigned mode = 0;
    for (const auto& row : kBits) {
        if (permissions.testFlag(row.permission)) {
            mode |= row.bit;
        }
    }
    return mode;
}

// The owner id of a file this process makes: its user's, as the file system records it.
uint thisUsersOwnerId() {
    QTemporaryFile probe;
    return probe.open() ? QFileInfo(probe.fileName()).ownerId() : uint(-2);
}

}  // namespace

std::optional<FileAccess> fileAccess(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const uint owner = info.ownerId();
    const bool ownerKnown = owner != uint(-2);
    return FileAccess{info.isFile(), modeBits(info.permissions()),
                      !ownerKnown || owner == thisUsersOwnerId()};
}

#endif

}  // namespace relay::platform
