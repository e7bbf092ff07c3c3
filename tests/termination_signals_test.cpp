// How a stop and a hang-up reach the program's thread: a stop that a hang-up follows before
// the event loop has taken it is still the stop, or a service asked to end would reload its
// file and run on. A stop noted from another thread (a service manager's) at any moment,
// with or without a watcher, never ends the program by the signal's default action, and one
// noted while no watcher is built is taken by the next one, once.

#include <QSignalSpy>
#include <QtTest>
#include <csignal>
#include <memory>
#include <thread>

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

    void aStopFromAnotherThreadIsAStop() {
        TerminationSignals signals_;
        QSignalSpy delivered(&signals_, &TerminationSignals::signalled);
        std::thread(TerminationSignals::noteStop).join();
        QTRY_VERIFY(!delivered.isEmpty());
        QCOMPARE(delivered.first().first().toInt(), int(SIGTERM));
        QVERIFY(!TerminationSignals::isHangUp(delivered.first().first().toInt()));
    }

    void aStopWithoutWatcherIsKeptForTheNextOne_data() {
        QTest::addColumn<bool>("watcherGoneFirst");
        QTest::newRow("before any watcher") << false;
        QTest::newRow("after the watcher has gone") << true;
    }

    void aStopWithoutWatcherIsKeptForTheNextOne() {
        QFETCH(bool, watcherGoneFirst);
        if (watcherGoneFirst) {
            std::make_unique<TerminationSignals>().reset();
        }
        // Raised with no handler, the stop would end this test program here.
        std::thread(TerminationSignals::noteStop).join();

        auto taker = std::make_unique<TerminationSignals>();
        QVERIFY(taker->received());  // at once: start-up can look before it goes on
        QCOMPARE(taker->lastSignal(), int(SIGTERM));
        QSignalSpy delivered(taker.get(), &TerminationSignals::signalled);
        QTRY_VERIFY(!delivered.isEmpty());
        QCOMPARE(delivered.first().first().toInt(), int(SIGTERM));

        taker.reset();
        const TerminationSignals next;
        QVERIFY(!next.received());  // taken once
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
