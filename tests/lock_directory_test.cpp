// The lock directory of Qt's serial port as the open's diagnosis finds it after Qt refused a
// device (Qt says "permission" for every lock problem): a directory whose disk is full is
// named as full, with the system's words, and one with room is not blamed. The directory is
// a small tmpfs of the test's own (mounting it needs root), never the system's /run/lock.
// A lock file that is no regular file (a FIFO, which anybody may make in /run/lock) is
// never read, since reading a FIFO waits for a writer: the opening refuses it, named.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdlib>

#include "platform/open_diagnosis.h"
#include "platform/system_seams.h"
#include "port/serial_errors.h"

using relay::platform::OpenProblem;

namespace {

// A pseudo-terminal's device path, open while the object lives: a tty the user may use.
struct Terminal {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ~Terminal() {
        if (master >= 0) {
            ::close(master);
        }
    }
    QString path() const {
        return master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0
                   ? QString::fromLocal8Bit(::ptsname(master))
                   : QString();
    }
};

// Writes into `directory` until its disk takes no more; true when it is full.
bool fillUp(const QString& directory) {
    QFile filler(directory + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        return false;
    }
    const QByteArray block(4096, 'x');
    for (int count = 0; count < 1'000; ++count) {
        if (filler.write(block) != block.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

class LockDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void aFullLockDirectoryIsNamed_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("its disk is full") << true;
        QTest::newRow("it has room") << false;
    }

    void aFullLockDirectoryIsNamed() {
        QFETCH(bool, full);
        if (!relay::platform::kPosixCalls) {
            QSKIP("the portable build does not look at lock directories");
        }
        QTemporaryDir folder;
        const QString locks = folder.path();
        const QByteArray mountPoint = QFile::encodeName(locks);
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=1777") != 0) {
            QSKIP("mounting a small tmpfs needs root");
        }
        struct Unmount {
            QByteArray path;
            ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
        } unmount{mountPoint};
        if (full) {
            QVERIFY(fillUp(locks));
        }
        const Terminal terminal;
        const QString device = terminal.path();
        QVERIFY(!device.isEmpty());

        const OpenProblem problem = relay::platform::findOpenProblem(device, {locks});

        if (!full) {
            QCOMPARE(problem.kind, OpenProblem::Kind::Unknown);
            return;
        }
        QCOMPARE(problem.kind, OpenProblem::Kind::LockDirectoryFull);
        QCOMPARE(problem.lockFile, locks);
        QCOMPARE(problem.systemError, ENOSPC);
        const QString message = relay::port::describeOpenFailure(
            QStringLiteral("Não foi possível abrir a porta %1").arg(device), problem,
            QSerialPort::PermissionError,
            QStringLiteral("Permission error while locking the device"));
        QVERIFY2(message.contains(
                     QStringLiteral("o disco da pasta de travas %1 está cheio").arg(locks)) &&
                     message.endsWith(QStringLiteral(" [%1].").arg(qt_error_string(ENOSPC))),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("permiss")) &&
                     !message.contains(QStringLiteral("em uso")),
                 qPrintable(message));
        // The look left nothing behind but the test's own filler.
        QCOMPARE(QDir(locks).entryList(QDir::Files), QStringList{"filler"});
    }

    // Before the fix the look opened the FIFO to read it and waited for good.
    void aLockFileThatIsNoFileIsNamedNotRead() {
        if (!relay::platform::kPosixCalls) {
            QSKIP("the portable build does not look at lock directories");
        }
        QTemporaryDir locks;
        const Terminal terminal;
        const QString device = terminal.path();
        QVERIFY(!device.isEmpty());
        const QString lock =
            locks.path() + QStringLiteral("/LCK..") + device.mid(5).replace(u'/', u'_');
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0644), 0);

        const OpenProblem before = relay::platform::findLiveLockOfAnother(device, {locks.path()});
        QCOMPARE(before.kind, OpenProblem::Kind::LockFileNotPlain);
        QCOMPARE(before.lockFile, lock);
        const QString message = relay::port::describeOpenFailure(
            QStringLiteral("Não foi possível abrir a porta %1").arg(device), before,
            QSerialPort::UnknownError, {});
        QVERIFY2(
            message.contains(lock) && message.contains(QStringLiteral("não é um arquivo comum")),
            qPrintable(message));
        // The diagnosis after a refusal passes it by as well.
        QCOMPARE(relay::platform::findOpenProblem(device, {locks.path()}).kind,
                 OpenProblem::Kind::Unknown);
    }
};

QTEST_GUILESS_MAIN(LockDirectoryTest)
#include "lock_directory_test.moc"
