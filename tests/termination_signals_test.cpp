// How a stop and a hang-up reach the program's thread: a stop that a hang-up follows before
// the event loop has taken it is still the stop, or a service asked to end would reload its
// file and run on.

#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "platform/termination_signals.h"

using relay::platform::TerminationSignals;

class TerminationSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void aHangUpAfterAStopDoesNotHideIt_data() {
        QTest::addColumn<int>("stop");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void aHangUpAfterAStopDoesNotHideIt() {
        QFETCH(int, stop);
        TerminationSignals signals_;
        QSignalSpy delivered(&signals_, &TerminationSignals::signalled);
        std::raise(stop);
        signals_.noteHangUp();  // SIGHUP where there is one
        QTRY_VERIFY(!delivered.isEmpty());
        for (const QList<QVariant>& signal : std::as_const(delivered)) {
            QCOMPARE(signal.first().toInt(), stop);
        }
        QCOMPARE(signals_.lastSignal(), stop);
    }

    void aHangUpAloneIsAHangUp() {
        TerminationSignals signals_;
        QSignalSpy delivered(&signals_, &TerminationSignals::signalled);
        signals_.noteHangUp();
        QTRY_VERIFY(!delivered.isEmpty());
        QVERIFY(TerminationSignals::isHangUp(delivered.first().first().toInt()));
    }
};

QTEST_GUILESS_MAIN(TerminationSignalsTest)
#include "termination_signals_test.moc"
