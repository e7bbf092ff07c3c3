#include "platform/open_diagnosis.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS
namespace {

OpenProblem systemError(int error) {
    OpenProblem problem;
    problem.kind = OpenProblem::Kind::SystemError;
    problem.systemError = error;
    return problem;
}

OpenProblem notSerial() {
    OpenProblem problem;
    problem.kind = OpenProblem::Kind::NotSerial;
    return problem;
}

// The lock file name QSerialPort 6 uses for a device path.
QString lockFileName(const QString& device) {
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QStringLiteral("LCK..") + name;
}

bool processRuns(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const QStringList& lockDirectories() {
    static const QStringList directories = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
    };
    return directories;
}

bool someLockDirectoryIsWritable(const QStringList& directories) {
    return std::any_of(directories.begin(), directories.end(), [](const QString& directory) {
        return ::access(QFile::encodeName(directory).constData(), W_OK) == 0;
    });
}

// The directory Qt's serial port puts the device's lock file in: the first it may read that
// already holds one, or that it may write.
QString lockDirectoryTaken(const QString& device, const QStringList& directories) {
    for (const QString& directory : directories) {
        const QFileInfo info(directory);
        if (info.isReadable() &&
            (QFile::exists(directory + QLatin1Char('/') + lockFileName(device)) ||
             info.isWritable())) {
            return directory;
        }
    }
    return {};
}

// The errno of writing a lock file's worth of bytes (the process number, the program's and
// the host's names) into a new file in `directory`, which is then removed; 0 when it fits.
int lockFileWriteError(const QString& directory) {
    QByteArray name = QFile::encodeName(directory) + "/LCK..relay-probe.XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return errno;
    }
    const QByteArray bytes(128, '0');
    const ssize_t written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int error = written == bytes.size() ? 0 : (written < 0 ? errno : ENOSPC);
    ::close(fd);
    ::unlink(name.constData());
    return error;
}

bool meansNoRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The first line of the lock file at `path` (at most 32 bytes), and its change time, when
// it is a regular file. It is opened without waiting and looked at before it is read:
// opening a FIFO to read waits for a writer, and anybody may put one in /run/lock, which
// would hold the opening, and the signals meant to end it, for good.
struct LockFileLook {
    bool plain = false;
    QByteArray firstLine;
    qint64 writtenSecs = 0;
};

LockFileLook lookAtLockFile(const QString& path) {
    LockFileLook look;
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return look;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        look.plain = true;
        look.writtenSecs = status.st_mtime;
        char bytes[32];
        const ssize_t got = ::read(fd, bytes, sizeof bytes);
        const QByteArray read(bytes, got > 0 ? got : 0);
        const qsizetype end = read.indexOf('\n');
        look.firstLine = end >= 0 ? read.left(end) : read;
    }
    ::close(fd);
    return look;
}

// The lock file Qt's serial port will read for `device` when it is there but is no regular
// file (a FIFO, a device, a directory); Qt reads it without a limit, so it must not be
// asked to. Unknown otherwise.
OpenProblem strangeLockFile(const QString& device, const QStringList& directories) {
    const QString directory = lockDirectoryTaken(device, directories);
    if (directory.isEmpty()) {
        return {};
    }
    const QString path = directory + QLatin1Char('/') + lockFileName(device);
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) {
        return {};
    }
    OpenProblem problem;
    problem.kind = OpenProblem::Kind::LockFileNotPlain;
    problem.lockFile = path;
    return problem;
}

// How long Qt's lock file keeps a device while it names no process it can check (the
// default stale time of QLockFile, which the serial port keeps).
constexpr qint64 kUnreadableLockHoldsMs = 30000;

bool holdsWithoutOwner(const LockFileLook& look) {
    const QDateTime written = QDateTime::fromSecsSinceEpoch(look.writtenSecs);
    return written.msecsTo(QDateTime::currentDateTime()) < kUnreadableLockHoldsMs;
}

// The first lock file for `device` in Qt's lock directories that names a process, or that
// names none and is young enough for Qt to hold it as a lock all the same. The first line
// holds the process number (Qt writes it plainly, older tools right-aligned).
OpenProblem lockFileProblem(const QString& device, const QStringList& directories) {
    for (const QString& directory : directories) {
        const QString path = directory + QLatin1Char('/') + lockFileName(device);
        const LockFileLook look = lookAtLockFile(path);
        if (!look.plain) {
            continue;
        }
        const qint64 owner = std::max<qint64>(look.firstLine.trimmed().toLongLong(), 0);
        if (owner == 0 && !holdsWithoutOwner(look)) {
            continue;
        }
        OpenProblem problem;
        problem.kind = OpenProblem::Kind::LockFile;
        problem.lockFile = path;
        problem.lockOwner = owner;
        problem.ownerIsThisProcess = owner == qint64(::getpid());
        problem.ownerRuns = owner != 0 && processRuns(owner);
        return problem;
    }
    return {};
}

// The last resort opens the device: its errno, or whether it is a terminal at all.
OpenProblem openedProblem(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return systemError(errno);
    }
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return terminal ? OpenProblem{} : notSerial();
}

}  // namespace

OpenProblem findOpenProblem(const QString& device) {
    return findOpenProblem(device, lockDirectories());
}

OpenProblem findOpenProblem(const QString& device, const QStringList& directories) {
    const QByteArray path = QFile::encodeName(device);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return systemError(errno);
    }
    if (!S_ISCHR(status.st_mode)) {
        return notSerial();
    }
    if (::access(path.constData(), R_OK | W_OK) != 0) {
        return systemError(errno);
    }
    if (OpenProblem locked = lockFileProblem(device, directories);
        locked.kind != OpenProblem::Kind::Unknown) {
        return locked;
    }
    if (!someLockDirectoryIsWritable(directories)) {
        OpenProblem problem;
        problem.kind = OpenProblem::Kind::NoLockDirectory;
        return problem;
    }
    if (const QString directory = lockDirectoryTaken(device, directories); !directory.isEmpty()) {
        if (const int error = lockFileWriteError(directory); meansNoRoom(error)) {
            OpenProblem problem = systemError(error);
            problem.kind = OpenProblem::Kind::LockDirectoryFull;
            problem.lockFile = directory;
            return problem;
        }
    }
    return openedProblem(path);
}

OpenProblem findLiveLockOfAnother(const QString& device) {
    return findLiveLockOfAnother(device, lockDirectories());
}

OpenProblem findLiveLockOfAnother(const QString& device, const QStringList& directories) {
    if (OpenProblem strange = strangeLockFile(device, directories);
        strange.kind != OpenProblem::Kind::Unknown) {
        return strange;
    }
    const OpenProblem locked = lockFileProblem(device, directories);
    if (locked.kind == OpenProblem::Kind::LockFile && locked.ownerRuns &&
        !locked.ownerIsThisProcess) {
        return locked;
    }
    return {};
}

#else

OpenProblem findOpenProblem(const QString&) {
    return {};
}

OpenProblem findOpenProblem(const QString&, const QStringList&) {
    return {};
}

OpenProblem findLiveLockOfAnother(const QString&) {
    return {};
}

OpenProblem findLiveLockOfAnother(const QString&, const QStringList&) {
    return {};
}

#endif

}  // namespace relay::platform
