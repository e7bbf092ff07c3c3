// The real relay-panel program, started as an operator's desktop would, next to the
// simulated board on "Com 7": it comes up, stays up, and ends promptly with status 0 when
// the session asks it to stop, having sent the board nothing.

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "support/sim_process.h"

using relay::testing::SimProcess;

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void comesUpAndEndsCleanlyWhenAskedToStop_data();
    void comesUpAndEndsCleanlyWhenAskedToStop();
};

void ProgramTest::comesUpAndEndsCleanlyWhenAskedToStop_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void ProgramTest::comesUpAndEndsCleanlyWhenAskedToStop() {
    QFETCH(int, signal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString com7 = dir.filePath(QStringLiteral("com7"));
    SimProcess board({"--link", com7});
    QVERIFY(!board.slavePath().isEmpty());

    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("RELAY_PANEL_COM7"), com7);
    panel.setProcessEnvironment(environment);
    panel.start(qEnvironmentVariable("RELAY_PANEL_PROGRAM"), {});
    QVERIFY2(panel.waitForStarted(5000), qPrintable(panel.errorString()));

    // Up: still running once start-up is long over, the window waiting for the operator.
    QVERIFY(!panel.waitForFinished(1500));
    QCOMPARE(panel.state(), QProcess::Running);

    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(panel.processId()), signal);
    QVERIFY(panel.waitForFinished(5000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 0);

    // The board heard nothing: it would have reported a relay change on its output.
    board.process().waitForReadyRead(200);
    QCOMPARE(board.process().readAllStandardOutput(), QByteArray());
    QCOMPARE(board.process().state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(ProgramTest)
#include "ui_program_test.moc"
