// The serial port component on real pseudo-terminals: the line settings as the tty shows
// them, what the system cannot give, naming devices, exclusive use, why a device cannot be
// opened, and failures while open.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "link/error.h"
#include "platform/device_name.h"
#include "platform/system_seams.h"
#include "port/va_comm.h"
#include "support/line_speed.h"
#include "support/missing_device.h"
#include "tools/pty/pty_board.h"

using relay::link::Error;
using relay::port::Parity;
using relay::port::StopBits;
using relay::port::TVaComm;
using relay::pty::PtyBoard;
using relay::testing::lineSpeed;

Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(StopBits)

namespace {

// Opens `port` and returns the error message, or an empty string when it opened.
QString openFailure(TVaComm& port) {
    try {
        port.Open();
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

// A port on `board` with the given framing, not yet opened.
void configure(TVaComm& port, const PtyBoard& board, int rate, int dataBits, StopBits stopBits) {
    port.SetDeviceName(board.slavePath());
    port.SetUserBaudrate(rate);
    port.SetDatabits(dataBits);
    port.SetStopbits(stopBits);
}

// The parity bits of a tty's control flags.
tcflag_t parityBits(const termios& line) {
    return line.c_cflag & (PARENB | PARODD | CMSPAR);
}

// Leaves the slave with the given parity bits, as another program could have left it.
void leaveParityBits(const PtyBoard& board, tcflag_t bits) {
    termios line = board.attributes();
    line.c_cflag = (line.c_cflag & ~(PARENB | PARODD | CMSPAR)) | bits;
    tcsetattr(board.slaveFd(), TCSANOW, &line);
}

// Another program's hold on a device, the way picocom and tio take it: an open descriptor
// with flock(LOCK_EX). Empty when the lock could not be taken.
class OtherProgramsLock {
public:
    explicit OtherProgramsLock(const QString& device)
        : fd_(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OtherProgramsLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    OtherProgramsLock(const OtherProgramsLock&) = delete;
    OtherProgramsLock& operator=(const OtherProgramsLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Opens the device by `path` as nobody (user and group 65534) in a child process and
// returns the message; a test must run as root to use it.
QString openFailureAsNobody(const QString& path) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return QStringLiteral("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const gid_t nobody = 65534;
        QByteArray message = "could not drop privileges";
        if (::setgroups(1, &nobody) == 0 && ::setgid(nobody) == 0 && ::setuid(nobody) == 0) {
            TVaComm port;
            port.SetDeviceName(path);
            message = openFailure(port).toUtf8();
        }
        (void)!::write(pipeEnds[1], message.constData(), size_t(message.size()));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray message;
    char chunk[512];
    ssize_t n = 0;
    while ((n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) {
        message.append(chunk, n);
    }
    ::close(pipeEnds[0]);
    ::waitpid(child, nullptr, 0);
    return QString::fromUtf8(message);
}

// What a tty's parity bits give the line: PARODD and CMSPAR mean nothing without PARENB.
tcflag_t parityInEffect(tcflag_t bits) {
    return (bits & PARENB) != 0 ? bits : 0;
}

// The bits the line must end with. The tty's own path settles them exactly; the portable
// path (RELAY_PANEL_PORTABLE_SEAMS) has only Qt's setters, which leave PARODD and CMSPAR
// behind, harmless without PARENB: there the parity they give is what counts.
tcflag_t settledParity(tcflag_t bits) {
    return relay::platform::kPosixCalls ? bits : parityInEffect(bits);
}

constexpr const char* kNoReadBack =
    "the pty keeps another value, which only the read-back of the tty's settings finds";
constexpr const char* kNoExclusiveUse =
    "the portable path of exclusive use leaves the port to Qt's lock file alone";

}  // namespace

class PortTest : public QObject {
    Q_OBJECT

private slots:
    void settingsReachTheLine_data();
    void settingsReachTheLine();
    void refusesWhatTheSystemCannotGive_data();
    void refusesWhatTheSystemCannotGive();
    void reopeningWithAnotherParityClearsTheOldOne_data();
    void reopeningWithAnotherParityClearsTheOldOne();
    void aTtyLeftInAParityOpensWithoutParity_data();
    void aTtyLeftInAParityOpensWithoutParity();
    void portNumbersNameDevices();
    void namesTheDeviceThatCannotBeOpened();
    void refusesADeviceHeldByAnotherPort();
    void aPortHeldByAnotherProgramIsRefused();
    void anOpenPortKeepsOtherProgramsOut();
    void aSymlinkAndItsTargetAreOnePort_data();
    void aSymlinkAndItsTargetAreOnePort();
    void devicesThatAreNoSerialPortSayWhy_data();
    void devicesThatAreNoSerialPortSayWhy();
    void aLockFileOfARunningProgramIsNamed_data();
    void aLockFileOfARunningProgramIsNamed();
    void aLockFileThatNamesNoProcessIsNamed_data();
    void aLockFileThatNamesNoProcessIsNamed();
    void aUserWithoutAccessIsToldHowToGetIt();
    void writesEveryByteAndRefusesWhenClosed();
    void receivingNowTakesUpWhatTheDeviceHolds();
    void hangUpIsReportedOnceAndTheComponentClosesItself();
};

void PortTest::settingsReachTheLine_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<tcflag_t>("size");
    QTest::addColumn<tcflag_t>("parityFlags");
    QTest::addColumn<QString>("named");  // in the message, when the system refuses it
    const tcflag_t none = 0;
    const QString any;
    QTest::newRow("9600 8N1") << 9600 << 8 << StopBits::One << Parity::None << tcflag_t(CS8) << none
                              << any;
    QTest::newRow("1200 8N2") << 1200 << 8 << StopBits::Two << Parity::None << tcflag_t(CS8) << none
                              << any;
    QTest::newRow("typed rate outside the list")
        << 14400 << 8 << StopBits::One << Parity::None << tcflag_t(CS8) << none << any;
    QTest::newRow("7 data bits") << 9600 << 7 << StopBits::One << Parity::None << tcflag_t(CS7)
                                 << none << "7 bits de dados";
    QTest::newRow("6 data bits") << 115200 << 6 << StopBits::One << Parity::None << tcflag_t(CS6)
                                 << none << "6 bits de dados";
    QTest::newRow("5 data bits") << 19200 << 5 << StopBits::One << Parity::None << tcflag_t(CS5)
                                 << none << "5 bits de dados";
    QTest::newRow("even") << 9600 << 8 << StopBits::One << Parity::Even << tcflag_t(CS8)
                          << tcflag_t(PARENB) << "paridade par";
    QTest::newRow("odd") << 9600 << 8 << StopBits::One << Parity::Odd << tcflag_t(CS8)
                         << tcflag_t(PARENB | PARODD) << "paridade ímpar";
    QTest::newRow("mark") << 9600 << 8 << StopBits::One << Parity::Mark << tcflag_t(CS8)
                          << tcflag_t(PARENB | PARODD | CMSPAR) << "paridade marca";
    QTest::newRow("space") << 9600 << 8 << StopBits::One << Parity::Space << tcflag_t(CS8)
                           << tcflag_t(PARENB | CMSPAR) << "paridade espaço";
}

void PortTest::settingsReachTheLine() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);
    QFETCH(Parity, parity);
    QFETCH(tcflag_t, size);
    QFETCH(tcflag_t, parityFlags);
    QFETCH(QString, named);
    const tcflag_t mask = CSIZE | PARENB | PARODD | CMSPAR;
    const bool systemGivesIt = relay::pty::ptyKeeps(size | parityFlags, mask);
    PtyBoard board;
    TVaComm port;
    configure(port, board, rate, dataBits, stopBits);
    port.SetParity(parity);
    const QString failure = openFailure(port);
    if (!systemGivesIt) {
        if (!relay::platform::kPosixCalls && failure.isEmpty()) {
            QSKIP(kNoReadBack);  // Qt's setters refuse some values, not all
        }
        // Never another value in silence: the port stays closed and says what it refused.
        QVERIFY2(failure.contains(named), qPrintable(failure));
        QVERIFY(!port.Active());
        return;
    }
    QCOMPARE(failure, QString());

    const termios line = board.attributes();
    QCOMPARE(lineSpeed(board.slaveFd()), long(rate));
    QCOMPARE(line.c_cflag & CSIZE, size);
    QCOMPARE(line.c_cflag & (PARENB | PARODD | CMSPAR), parityFlags);
    QCOMPARE((line.c_cflag & CSTOPB) != 0, stopBits == StopBits::Two);
    QCOMPARE(line.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF | IXANY), tcflag_t(0));
}

void PortTest::refusesWhatTheSystemCannotGive_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<QString>("named");
    QTest::newRow("4 data bits") << 9600 << 4 << StopBits::One << "4 bits de dados";
    QTest::newRow("1.5 stop bits") << 9600 << 8 << StopBits::OneAndHalf << "1,5 bit de parada";
    QTest::newRow("rate 0") << 0 << 8 << StopBits::One << "taxa de dados 0";
    QTest::newRow("negative rate") << -1 << 8 << StopBits::One << "taxa de dados -1";
}

void PortTest::refusesWhatTheSystemCannotGive() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(StopBits, stopBits);
    QFETCH(QString, named);
    if (stopBits == StopBits::OneAndHalf && !relay::platform::kPosixCalls) {
        QSKIP("termios has no 1.5 stop bits; the portable path leaves them to the system");
    }
    PtyBoard board;
    TVaComm port;
    configure(port, board, rate, dataBits, stopBits);
    const QString message = openFailure(port);
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
    QVERIFY(!port.Active());

    // Nothing was left half-open: the same port opens once the setting is one it can give.
    configure(port, board, 9600, 8, StopBits::One);
    QCOMPARE(openFailure(port), QString());
}

void PortTest::reopeningWithAnotherParityClearsTheOldOne_data() {
    QTest::addColumn<Parity>("first");
    QTest::addColumn<Parity>("then");
    QTest::addColumn<tcflag_t>("thenFlags");
    QTest::addColumn<QString>("named");  // in the message, when the system refuses `then`
    QTest::newRow("odd, then none") << Parity::Odd << Parity::None << tcflag_t(0) << QString();
    QTest::newRow("mark, then none") << Parity::Mark << Parity::None << tcflag_t(0) << QString();
    QTest::newRow("space, then none") << Parity::Space << Parity::None << tcflag_t(0) << QString();
    QTest::newRow("space, then even")
        << Parity::Space << Parity::Even << tcflag_t(PARENB) << "paridade par";
    QTest::newRow("mark, then odd")
        << Parity::Mark << Parity::Odd << tcflag_t(PARENB | PARODD) << "paridade ímpar";
}

// One port object across reopenings, as "Abrir", "Fechar", "Abrir" uses it. The first
// parity may be refused where the system cannot give it; what it leaves behind must not
// spoil the next opening.
void PortTest::reopeningWithAnotherParityClearsTheOldOne() {
    QFETCH(Parity, first);
    QFETCH(Parity, then);
    QFETCH(tcflag_t, thenFlags);
    QFETCH(QString, named);
    PtyBoard board;
    TVaComm port;
    configure(port, board, 9600, 8, StopBits::One);
    port.SetParity(first);
    openFailure(port);
    port.Close();

    port.SetParity(then);
    const QString failure = openFailure(port);
    if (!relay::pty::ptyKeeps(thenFlags, PARENB | PARODD | CMSPAR)) {
        if (!relay::platform::kPosixCalls && failure.isEmpty()) {
            QSKIP(kNoReadBack);
        }
        QVERIFY2(failure.contains(named), qPrintable(failure));
        return;
    }
    QCOMPARE(failure, QString());
    QCOMPARE(settledParity(parityBits(board.attributes())), thenFlags);
}

void PortTest::aTtyLeftInAParityOpensWithoutParity_data() {
    QTest::addColumn<tcflag_t>("leftBits");
    QTest::newRow("odd") << tcflag_t(PARENB | PARODD);
    QTest::newRow("mark") << tcflag_t(PARENB | PARODD | CMSPAR);
    QTest::newRow("stray PARODD") << tcflag_t(PARODD);
    QTest::newRow("stray CMSPAR") << tcflag_t(CMSPAR);
}

void PortTest::aTtyLeftInAParityOpensWithoutParity() {
    QFETCH(tcflag_t, leftBits);
    PtyBoard board;
    leaveParityBits(board, leftBits);
    TVaComm port;
    configure(port, board, 9600, 8, StopBits::One);
    port.SetParity(Parity::None);
    QCOMPARE(openFailure(port), QString());
    QCOMPARE(settledParity(parityBits(board.attributes())), tcflag_t(0));
}

void PortTest::portNumbersNameDevices() {
    PtyBoard board;
    qputenv("RELAY_PANEL_COM7", board.slavePath().toLocal8Bit());
    TVaComm port;
    port.SetPortNum(7);
    QCOMPARE(openFailure(port), QString());
    port.Close();
    qunsetenv("RELAY_PANEL_COM7");

    QCOMPARE(relay::platform::deviceForPort(1), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(relay::platform::deviceForPort(26), QStringLiteral("/dev/ttyS25"));
    QCOMPARE(relay::platform::deviceForPort(0), QString());

    port.SetPortNum(0);
    QVERIFY(openFailure(port).contains(QStringLiteral("Nenhuma porta")));
}

void PortTest::namesTheDeviceThatCannotBeOpened() {
    qputenv("RELAY_PANEL_COM3", relay::testing::missingDevice().toUtf8());
    TVaComm port;
    port.SetPortNum(3);
    const QString message = openFailure(port);
    qunsetenv("RELAY_PANEL_COM3");
    QVERIFY2(message.contains(QStringLiteral("Com 3")), qPrintable(message));
    QVERIFY2(message.contains(relay::testing::missingDevice()), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("não existe")), qPrintable(message));
    QVERIFY(!port.Active());
}

void PortTest::refusesADeviceHeldByAnotherPort() {
    PtyBoard board;
    TVaComm first;
    TVaComm second;
    first.SetDeviceName(board.slavePath());
    second.SetDeviceName(board.slavePath());
    first.Open();
    const QString message = openFailure(second);
    QVERIFY2(message.contains(QStringLiteral("em uso")), qPrintable(message));
    QVERIFY(first.Active());
    QVERIFY(!second.Active());
}

void PortTest::aPortHeldByAnotherProgramIsRefused() {
    if (!relay::platform::kLinuxCalls) {
        QSKIP(kNoExclusiveUse);
    }
    PtyBoard board;
    TVaComm port;
    port.SetDeviceName(board.slavePath());
    {
        const OtherProgramsLock other(board.slavePath());
        QVERIFY(other.held());
        const QString message = openFailure(port);
        QVERIFY2(message.contains(QStringLiteral("em uso por outro programa")),
                 qPrintable(message));
        QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("permiss")), qPrintable(message));
        QVERIFY(!port.Active());
    }
    QCOMPARE(openFailure(port), QString());
}

// While the board keeps its own slave descriptor, as the tests' board always does.
void PortTest::anOpenPortKeepsOtherProgramsOut() {
    if (!relay::platform::kLinuxCalls) {
        QSKIP(kNoExclusiveUse);
    }
    PtyBoard board;
    TVaComm port;
    port.SetDeviceName(board.slavePath());
    for (int opening = 0; opening < 2; ++opening) {
        QCOMPARE(openFailure(port), QString());
        QVERIFY(!OtherProgramsLock(board.slavePath()).held());
        port.Close();
        QVERIFY(OtherProgramsLock(board.slavePath()).held());
    }
}

void PortTest::aSymlinkAndItsTargetAreOnePort_data() {
    QTest::addColumn<bool>("symlinkFirst");
    QTest::newRow("symlink first") << true;
    QTest::newRow("real name first") << false;
}

void PortTest::aSymlinkAndItsTargetAreOnePort() {
    QFETCH(bool, symlinkFirst);
    if (!relay::platform::kLinuxCalls) {
        QSKIP(kNoExclusiveUse);
    }
    PtyBoard board;
    QTemporaryDir directory;
    const QString link = directory.filePath(QStringLiteral("relay-board"));
    QVERIFY(QFile::link(board.slavePath(), link));
    TVaComm first;
    TVaComm second;
    first.SetDeviceName(symlinkFirst ? link : board.slavePath());
    second.SetDeviceName(symlinkFirst ? board.slavePath() : link);
    QCOMPARE(openFailure(first), QString());
    const QString message = openFailure(second);
    QVERIFY2(message.contains(QStringLiteral("em uso")), qPrintable(message));
    QVERIFY(first.Active());
    QVERIFY(!second.Active());
}

void PortTest::devicesThatAreNoSerialPortSayWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("/dev/null") << "/dev/null"
                               << "não é uma porta serial";
    QTest::newRow("regular file") << "file"
                                  << "não é uma porta serial";
    QTest::newRow("directory") << "directory"
                               << "não é uma porta serial";
    QTest::newRow("missing") << "missing"
                             << "o dispositivo não existe";
}

void PortTest::devicesThatAreNoSerialPortSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir directory;
    QString path = kind;
    if (kind == QLatin1String("file")) {
        path = directory.filePath(QStringLiteral("board.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == QLatin1String("directory")) {
        path = directory.path();
    } else if (kind == QLatin1String("missing")) {
        path = directory.filePath(QStringLiteral("ttyUSB9"));
    }
    TVaComm port;
    port.SetDeviceName(path);
    const QString message = openFailure(port);
    // The portable path of the diagnosis has only Qt's words for why.
    const QString why =
        relay::platform::kPosixCalls || kind == QLatin1String("missing") ? reason : QString();
    QVERIFY2(
        message.startsWith(QStringLiteral("Não foi possível abrir a porta %1: %2").arg(path, why)),
        qPrintable(message));
    QVERIFY(!port.Active());
}

void PortTest::aLockFileOfARunningProgramIsNamed_data() {
    QTest::addColumn<int>("width");        // of the process number, right-aligned
    QTest::addColumn<QByteArray>("rest");  // the lines after it
    QTest::newRow("Qt's layout") << 0 << "sleep\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    QTest::newRow("right-aligned, as lockdev writes it") << 10 << QByteArray();
}

// Qt's serial port keeps lock files ("LCK.." and the device's name under /dev, with "/" made
// "_") and refuses a device whose lock file in its own layout names a running process of
// that name. Other tools write the number right-aligned in ten places; Qt takes such a
// file for stale and would remove it under the running tool.
void PortTest::aLockFileOfARunningProgramIsNamed() {
    QFETCH(int, width);
    QFETCH(QByteArray, rest);
    if (!relay::platform::kPosixCalls && width != 0) {
        QSKIP("Qt takes this layout for a stale lock file; only the tty's diagnosis reads it");
    }
    PtyBoard board;
    QString name = board.slavePath().mid(QStringLiteral("/dev/").size());
    const QString lockPath = QStringLiteral("/var/lock/LCK..") + name.replace('/', '_');
    QProcess other;
    other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(other.waitForStarted());
    const qint64 owner = other.processId();
    QFile lock(lockPath);
    if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        other.kill();
        other.waitForFinished();
        QSKIP("no lock file can be made in /var/lock");
    }
    lock.write(QByteArray::number(owner).rightJustified(width) + "\n" + rest);
    lock.close();

    TVaComm port;
    port.SetDeviceName(board.slavePath());
    const QString message = openFailure(port);
    QFile::remove(lockPath);
    other.kill();
    other.waitForFinished();
    QVERIFY(!port.Active());
    if (!relay::platform::kPosixCalls) {
        // Qt's serial port still refuses; only the diagnosis that names the file is gone.
        QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
        return;
    }
    QVERIFY2(message.contains(lockPath), qPrintable(message));
    QVERIFY2(message.contains(QString::number(owner)), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("ainda está em execução")), qPrintable(message));
    QVERIFY(!port.Active());
}

void PortTest::aLockFileThatNamesNoProcessIsNamed_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\x02 not a process\n");
}

// Qt's serial port holds a young lock file that names no process it can check as a lock;
// the message names the file rather than blaming a permission.
void PortTest::aLockFileThatNamesNoProcessIsNamed() {
    QFETCH(QByteArray, contents);
    PtyBoard board;
    QString name = board.slavePath().mid(QStringLiteral("/dev/").size());
    const QString lockPath = QStringLiteral("/var/lock/LCK..") + name.replace('/', '_');
    QFile lock(lockPath);
    if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        QSKIP("no lock file can be made in /var/lock");
    }
    lock.write(contents);
    lock.close();

    TVaComm port;
    port.SetDeviceName(board.slavePath());
    const QString message = openFailure(port);
    QFile::remove(lockPath);
    QVERIFY(!port.Active());
    if (!relay::platform::kPosixCalls) {
        QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
        return;  // the portable path of the diagnosis has only Qt's words for why
    }
    QVERIFY2(message.contains(lockPath), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("não nomeia nenhum processo em execução")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("permiss")), qPrintable(message));
}

// A pseudo-terminal's slave belongs to root and the group tty, like a serial port to root
// and dialout: a user outside the group cannot open it.
void PortTest::aUserWithoutAccessIsToldHowToGetIt() {
    if (::geteuid() != 0) {
        QSKIP("needs root to open as another user");
    }
    PtyBoard board;
    const QString message = openFailureAsNobody(board.slavePath());
    QVERIFY2(message.contains(board.slavePath()), qPrintable(message));
    if (!relay::platform::kPosixCalls) {
        QVERIFY2(message.contains(QStringLiteral("falta permissão")), qPrintable(message));
        return;  // the portable path of the diagnosis has only Qt's words for why
    }
    QVERIFY2(message.contains(QStringLiteral("não tem permissão")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("sudo usermod -aG dialout $USER")),
             qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("em uso")), qPrintable(message));
}

void PortTest::writesEveryByteAndRefusesWhenClosed() {
    PtyBoard board;
    TVaComm port;
    port.SetDeviceName(board.slavePath());
    QVERIFY_THROWS_EXCEPTION(Error, port.line().WriteText("3;1;D;\r"));

    port.Open();
    const QByteArray text = "3;1;L;" + QByteArray(10000, '7') + ";\r";
    port.line().WriteText(text);
    QTRY_COMPARE(board.received(), text);

    port.Close();
    QVERIFY_THROWS_EXCEPTION(Error, port.line().WriteText("3;1;D;\r"));
    QCOMPARE(board.received(), text);
}

// The exchange asks the line for what the device holds before each command and at each tick
// of its timer, while the event loop has not yet announced it: bytes that came are taken up
// at once, with their receive event; with none there, nothing is raised, and the port goes
// on announcing later bytes as before.
void PortTest::receivingNowTakesUpWhatTheDeviceHolds() {
    PtyBoard board;
    TVaComm port;
    port.SetDeviceName(board.slavePath());
    port.Open();
    QSignalSpy received(&port, &TVaComm::OnRxChar);

    port.line().ReceiveNow();
    QCOMPARE(port.line().ReadBufUsed(), 0);
    QCOMPARE(received.size(), 0);

    board.send("2;1;\r");
    // The pseudo-terminal hands the board's write on a moment later: the line is asked until
    // it comes (5 s at most), the event loop never running.
    const QDeadlineTimer limit(5000);
    while (port.line().ReadBufUsed() < 5 && !limit.hasExpired()) {
        QThread::msleep(1);
        port.line().ReceiveNow();
    }
    QCOMPARE(port.line().ReadBufUsed(), 5);
    QCOMPARE(received.size(), 1);

    port.line().ReceiveNow();
    QCOMPARE(received.size(), 1);
    board.send("OK");
    QTRY_COMPARE(port.line().ReadBufUsed(), 7);
    QVERIFY(port.Active());
}

void PortTest::hangUpIsReportedOnceAndTheComponentClosesItself() {
    auto board = std::make_unique<PtyBoard>();
    TVaComm port;
    port.SetDeviceName(board->slavePath());
    port.Open();
    QSignalSpy lost(&port, &TVaComm::Lost);
    board->send("2;");
    QTRY_COMPARE(port.line().ReadBufUsed(), 2);
    board->hangUp();

    QTRY_COMPARE(lost.size(), 1);
    QVERIFY(!port.Active());
    // No signal says that no second report is coming, and a new opening would cut the lost
    // line off: the wait is the check.
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(port.line().ReadBufUsed(), 2);  // what came before the failure still waits

    // It waits across openings, a failed one included, first in the new line's queue.
    port.SetDeviceName(relay::testing::missingDevice());
    QVERIFY(!openFailure(port).isEmpty());
    board = std::make_unique<PtyBoard>();
    port.SetDeviceName(board->slavePath());
    QCOMPARE(openFailure(port), QString());
    board->send("4;");
    QTRY_COMPARE(port.line().ReadBufUsed(), 4);
    char held[4] = {};
    QCOMPARE(port.line().ReadBuf(held, 4), 4);
    QCOMPARE(QByteArray(held, 4), QByteArray("2;4;"));
}

QTEST_GUILESS_MAIN(PortTest)
#include "port_test.moc"
