#pragma once
// Why a device could not be opened, found out after QSerialPort refused it. QSerialPort
// folds several causes into one error code (a lock file of another program, a missing
// permission and a busy device are all "PermissionError"; a file that is no tty reads as
// an unsupported operation), so the device is looked at again here, without opening it
// where a look suffices:
// - the path does not lead to a device (missing, a directory, a regular file);
// - the user may not read and write it;
// - a lock file of the Qt serial port ("LCK.." + the device's name without "/dev/", every
//   "/" made "_", in /var/lock or another of Qt's lock directories) names another process,
//   or names none (empty or unreadable; Qt holds such a file as a lock until it is 30 s
//   old), or none of those directories lets the user make a lock file, or the one Qt takes
//   has no room left for it (its disk is full: ENOSPC, or the user's quota is: EDQUOT; a
//   small file is written there and removed to find out);
// - the device opens but is no terminal (/dev/null).
// Other systems (and the portable seams) tell nothing: the problem stays Unknown and Qt's
// own words are used.

#include <QString>
#include <QStringList>

namespace relay::platform {

struct OpenProblem {
    enum class Kind {
        Unknown,
        SystemError,        // systemError holds the errno value (ENOENT, EACCES, EBUSY, EIO, ...)
        NotSerial,          // the path is a directory, a regular file or a device that is no tty
        LockFile,           // lockFile names lockOwner (0: no process); ownerRuns says whether
                            // it still runs
        NoLockDirectory,    // no lock directory can take a lock file
        LockDirectoryFull,  // lockFile names the directory Qt takes, systemError says why
        LockFileNotPlain,   // lockFile, where Qt takes the device's lock, is no regular file
    };
    Kind kind = Kind::Unknown;
    int systemError = 0;
    QString lockFile;
    qint64 lockOwner = 0;  // 0: the lock file names no process
    bool ownerRuns = false;
    bool ownerIsThisProcess = false;
};

OpenProblem findOpenProblem(const QString& device);
// The same, with other lock directories than Qt's, in the order Qt would try them (tests).
OpenProblem findOpenProblem(const QString& device, const QStringList& lockDirectories);

// A lock file for the device that names another process that still runs, looked for before
// opening. Qt takes over a lock file in another tool's layout (the process number
// right-aligned, as lockdev and minicom write it) as stale even while that tool runs; such
// a lock is honoured here. A lock file where Qt takes the device's lock that is no regular
// file (a FIFO anybody may make in /run/lock) is returned too: Qt would wait on it without
// end. Unknown when there is neither.
OpenProblem findLiveLockOfAnother(const QString& device);
// The same, with other lock directories than Qt's (tests).
OpenProblem findLiveLockOfAnother(const QString& device, const QStringList& lockDirectories);

}  // namespace relay::platform
