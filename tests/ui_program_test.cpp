// The real relay-panel program, started as an operator's desktop would: on a virtual display
// (Xvfb), next to a board played on a pseudo-terminal that it opens as "Com 7". It comes up,
// the port is opened with a click on "Abrir" as the operator opens it, and it ends promptly
// with status 0 when the session asks it to stop, having sent the board nothing, and with
// nothing said on stderr, also as root with no XDG_RUNTIME_DIR. Without a display it says
// so in one Portuguese line, the only one, and ends with status 1. Started with stderr
// closed, it keeps that number on the null device, so that neither the display's connection
// nor the port takes it and a warning cannot go into either.

#include <fcntl.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>
#include <optional>

#include "platform/system_seams.h"
#include "support/line_speed.h"
#include "tools/pty/pty_board.h"

using relay::pty::PtyBoard;

namespace {

// Where "Abrir" lies in the window: GroupBox2 at (10, 8), the button at (384, 40) in it,
// 59 × 25 pixels.
constexpr int kOpenButtonX = 10 + 384 + 59 / 2;
constexpr int kOpenButtonY = 8 + 40 + 25 / 2;

QString program() {
    return qEnvironmentVariable("RELAY_PANEL_PROGRAM");
}

// Bounds for a loaded machine, never timing checks: at nice 19 beside busy processes one
// call of xdotool can take seconds.
constexpr int kToolLimitMs = 30000;
constexpr int kWindowLimitMs = 60000;

// Runs a tool to its end: its standard output, trimmed, if it succeeded.
std::optional<QString> run(const QString& tool, const QStringList& arguments,
                           const QString& display) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(environment);
    process.start(tool, arguments);
    if (!process.waitForFinished(kToolLimitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// Whether the process holds the device open, as seen from outside through /proc.
bool holdsOpen(qint64 pid, const QString& device) {
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        if (fd.symLinkTarget() == device) {
            return true;
        }
    }
    return false;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void opensThePortThenEndsCleanlyWhenAskedToStop_data();
    void opensThePortThenEndsCleanlyWhenAskedToStop();
    void withoutADisplaySaysSoInPortugueseAndEndsWithStatus1_data();
    void withoutADisplaySaysSoInPortugueseAndEndsWithStatus1();
    void aClosedStderrStaysOnTheNullDevice();

private:
    void clickOpen(qint64 pid);

    QProcess xvfb_;
    QString display_;
};

void ProgramTest::initTestCase() {
    for (const char* tool : {"Xvfb", "xdotool"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing: scripts/deps.sh installs it")
                                .arg(QString::fromLatin1(tool))));
    }
    // Xvfb picks a free display itself and writes its number to the descriptor given.
    xvfb_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xvfb_.start(QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
    QVERIFY(xvfb_.waitForStarted(5000));
    QElapsedTimer clock;
    clock.start();
    while (!xvfb_.canReadLine() && clock.elapsed() < 10000) {
        xvfb_.waitForReadyRead(100);
    }
    const QByteArray number = xvfb_.readLine().trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not start");
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
}

void ProgramTest::cleanupTestCase() {
    xvfb_.terminate();
    xvfb_.waitForFinished(5000);
}

// A click on "Abrir" in the program's window, the window found by its title as soon as it
// is shown (xdotool's own --sync looks again only every half second).
void ProgramTest::clickOpen(qint64 pid) {
    std::optional<QString> found;
    const auto shown = [&] {
        found = run(QStringLiteral("xdotool"),
                    {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", "Velmoro"},
                    display_);
        return found && !found->isEmpty();
    };
    // Bounded by the clock, not by a count of tries: QTRY counts its steps, so a search that
    // takes seconds each time would stretch it far past any limit.
    const QDeadlineTimer limit(kWindowLimitMs);
    while (!shown() && !limit.hasExpired()) {
        QTest::qWait(50);
    }
    QVERIFY2(found && !found->isEmpty(), "the panel's window did not appear");
    const QString window = found->section(u'\n', 0, 0);
    const std::optional<QString> clicked =
        run(QStringLiteral("xdotool"),
            {"mousemove", "--sync", "--window", window, QString::number(kOpenButtonX),
             QString::number(kOpenButtonY), "click", "1"},
            display_);
    QVERIFY2(clicked, "xdotool could not click");
}

void ProgramTest::opensThePortThenEndsCleanlyWhenAskedToStop_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProgramTest::opensThePortThenEndsCleanlyWhenAskedToStop() {
    QFETCH(int, signal);
    PtyBoard board;
    // The test board keeps its descriptors out of the programs it starts, so what the
    // program holds open it opened itself.
    const long speedBefore = relay::testing::lineSpeed(board.slaveFd());
    QVERIFY(speedBefore != 9600);

    QProcess panel;
    panel.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("RELAY_PANEL_COM7"), board.slavePath());
    panel.setProcessEnvironment(environment);
    panel.start(program(), {});
    QVERIFY2(panel.waitForStarted(5000), qPrintable(panel.errorString()));

    // "Abrir" with the initial choices: the program holds the device, set to 9600 bit/s.
    clickOpen(panel.processId());
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(panel.processId(), board.slavePath()), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(relay::testing::lineSpeed(board.slaveFd()), 9600L, 5000);

    // Up: still running with the port open, the window waiting for the operator.
    QVERIFY(!panel.waitForFinished(500));
    QCOMPARE(panel.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(panel.processId()), signal);
    QVERIFY(panel.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(panel.readAllStandardError()), QString());

    // The board heard nothing: not a byte reached its end of the line, from the opening of
    // the port to the end of the program. The program is gone, so what it wrote is on the
    // line before a marker written now; once the board has the marker it has all of that.
    const QByteArray marker = "marker\r";
    QCOMPARE(::write(board.slaveFd(), marker.constData(), size_t(marker.size())),
             ssize_t(marker.size()));
    QVERIFY(board.waitForCommands(1, std::chrono::seconds(5)));
    QCOMPARE(board.received(), marker);
}

// Before, the display's connection took descriptor 2, and the first warning wedged the window.
void ProgramTest::aClosedStderrStaysOnTheNullDevice() {
    if (!relay::platform::kPosixCalls) {
        QSKIP("the portable build leaves the standard descriptors as they are");
    }
    PtyBoard board;
    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("RELAY_PANEL_COM7"), board.slavePath());
    panel.setProcessEnvironment(environment);
    panel.setChildProcessModifier([] { ::close(STDERR_FILENO); });
    panel.start(program(), {});
    QVERIFY2(panel.waitForStarted(5000), qPrintable(panel.errorString()));

    clickOpen(panel.processId());
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(panel.processId(), board.slavePath()), 5000);
    const QString stderrTarget =
        QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(panel.processId())).symLinkTarget();
    panel.terminate();
    QVERIFY(panel.waitForFinished(5000));
    QCOMPARE(stderrTarget, QStringLiteral("/dev/null"));
    QCOMPARE(panel.exitCode(), 0);
}

void ProgramTest::withoutADisplaySaysSoInPortugueseAndEndsWithStatus1_data() {
    QTest::addColumn<QString>("platform");  // empty: QT_QPA_PLATFORM unset
    QTest::addColumn<QString>("display");   // empty: DISPLAY unset
    QTest::addColumn<QString>("told");
    // A display number no server here answers on.
    QString silent = QStringLiteral(":4242");
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X4242")));
    const QString noDisplay = QStringLiteral("não há tela gráfica");
    const QString notAnswering = QStringLiteral("a tela gráfica \":4242\" não responde");
    QTest::newRow("no DISPLAY") << ""
                                << "" << noDisplay;
    QTest::newRow("no DISPLAY, X11 asked for") << "xcb"
                                               << "" << noDisplay;
    QTest::newRow("DISPLAY of no server") << "" << silent << notAnswering;
    QTest::newRow("DISPLAY of no server, X11 asked for") << "xcb" << silent << notAnswering;
}

void ProgramTest::withoutADisplaySaysSoInPortugueseAndEndsWithStatus1() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, told);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR"}) {
        environment.remove(QString::fromLatin1(name));
    }
    if (!platform.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    }
    if (!display.isEmpty()) {
        environment.insert(QStringLiteral("DISPLAY"), display);
    }
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(program(), {});
    QVERIFY2(panel.waitForFinished(10000), "the program did not end");
    const QString errors = QString::fromLocal8Bit(panel.readAllStandardError());
    // A crash names its signal (QProcess's exit code then) and what was said before it.
    QVERIFY2(
        panel.exitStatus() == QProcess::NormalExit,
        qPrintable(
            QStringLiteral("ended by signal %1; stderr: %2").arg(panel.exitCode()).arg(errors)));
    QCOMPARE(panel.exitCode(), 1);
    // Its only word is the operator's line, naming what to do: none of Qt's own.
    const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() == 1, qPrintable(errors));
    QVERIFY2(lines.first().startsWith(QStringLiteral("relay-panel: ")) &&
                 lines.first().contains(told) && lines.first().contains(QStringLiteral("xvfb-run")),
             qPrintable(errors));
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ui_program_test.moc"
