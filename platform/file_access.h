#pragma once
// Who may reach a file: whether it is a regular file, its permission bits (as chmod writes
// them: 0600, 0644, ...) and whether the user this process runs as owns it. A secret kept
// in a file (a bearer token, a password) is only the owner's when both hold: mode bits for
// the group and others off, and the owner this process's user.
//
// On Unix the file's status is asked of the system (stat, geteuid). Elsewhere (and with the
// portable seams) Qt's file information gives the bits, and the owner is compared with the
// owner of a temporary file this process makes; where the system tells no owner at all
// (Windows, without the NTFS lookup that Qt leaves off), the file counts as the user's own.

#include <QString>
#include <optional>

namespace relay::platform {

struct FileAccess {
    bool regularFile = false;
    unsigned mode = 0;  // the permission bits, 07777 at most
    bool ownedByThisUser = false;
};

// Nothing when the path leads nowhere (or the system cannot tell).
std::optional<FileAccess> fileAccess(const QString& path);

}  // namespace relay::platform
