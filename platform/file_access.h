#pragma once
// Who may reach a file: whether it is a regular file, its permission bits (as chmod writes
// them: 0600, 0644, ...) and whether the user this process runs as owns it. A secret kept
// in a file (a bearer token, a password) is only the owner's when both hold: mode bits for
// the group and others off, and the owner this process's user.
//
// On Unix the file's status is asked of the system (stat, geteuid).
//
// Windows has no mode bits: a file's security descriptor says who owns it and whom its
// access list lets in, and what stands for "mode 0600" there is an access list that lets
// no one read or write the file's data but its owner, this process's user, SYSTEM and the
// Administrators (who may take any file anyway). The mode given is then 0600, with 044 added
// when anyone else may read and 022 when anyone else may write (a missing access list lets
// everyone do both). The file is this user's own when its owner is one of those trusted:
// this process's user, SYSTEM or the Administrators (a file an administrator made is owned
// by Administrators). The other groups of the user's token never are: for LocalSystem they
// include Everyone and Authenticated Users, and an owner such as those says nothing of who
// wrote the file.
//
// Elsewhere (and with the portable seams) Qt's file information gives the bits, and the
// owner is compared with the owner of a temporary file this process makes; where the system
// tells no owner at all, the file counts as the user's own.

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

// Whether an owner given as its SID's text ("S-1-5-18") makes a file this user's own, as
// fileAccess() judges it on Windows. Owners elsewhere are no SIDs: false there.
bool isTrustedOwner(const QString& sid);

}  // namespace relay::platform
