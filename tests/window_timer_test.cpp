// The silence timer on this system's own clock: a reply is framed by its tick, so a tick
// may come late on a loaded machine but never before its moment, it comes once, and a tick
// that was due when the timer is stopped or set again is never delivered.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "link/window_timer.h"

using namespace std::chrono_literals;
using relay::link::SystemWindowTimer;
using relay::link::WindowTimer;
using Clock = WindowTimer::Clock;

class WindowTimerTest : public QObject {
    Q_OBJECT

private slots:
    void aTickNeverComesBeforeItsMoment_data();
    void aTickNeverComesBeforeItsMoment();
    void aTickDueWhenStoppedIsDropped();
    void settingTheTimerAgainMovesItsTick();
};

namespace {

// When the timer ticks first, or nothing after `limit`.
std::optional<Clock::time_point> firstTick(WindowTimer& timer, std::chrono::milliseconds limit) {
    std::optional<Clock::time_point> at;
    const QMetaObject::Connection seen = QObject::connect(&timer, &WindowTimer::OnTimer, [&at] {
        if (!at) {
            at = Clock::now();
        }
    });
    QElapsedTimer waited;
    waited.start();
    while (!at && waited.elapsed() < limit.count()) {
        QTest::qWait(1);
    }
    QObject::disconnect(seen);
    return at;
}

}  // namespace

void WindowTimerTest::aTickNeverComesBeforeItsMoment_data() {
    QTest::addColumn<int>("inMs");
    QTest::newRow("now") << 0;
    QTest::newRow("a few milliseconds") << 3;
    QTest::newRow("less than the system tick") << 12;
    QTest::newRow("the silence") << 100;
    QTest::newRow("longer than the period") << 250;
}

void WindowTimerTest::aTickNeverComesBeforeItsMoment() {
    QFETCH(int, inMs);
    for (int round = 0; round < 5; ++round) {
        SystemWindowTimer timer;
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(inMs);
        timer.startAt(due);
        const auto at = firstTick(timer, 10s);
        QVERIFY2(at, "no tick");
        QVERIFY2(
            *at >= due,
            qPrintable(
                QStringLiteral("%1 us early")
                    .arg(
                        std::chrono::duration_cast<std::chrono::microseconds>(due - *at).count())));
        QVERIFY(!timer.active());  // one tick, then idle
    }
}

void WindowTimerTest::aTickDueWhenStoppedIsDropped() {
    SystemWindowTimer timer;
    QSignalSpy ticks(&timer, &WindowTimer::OnTimer);
    timer.startAt(Clock::now());
    QThread::msleep(20);  // the tick is due, its notification may be under way
    timer.stop();
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 0);
}

void WindowTimerTest::settingTheTimerAgainMovesItsTick() {
    SystemWindowTimer timer;
    timer.startAt(Clock::now() + 5ms);
    QThread::msleep(20);  // the first moment has passed before the thread looks again
    const Clock::time_point later = Clock::now() + 150ms;
    timer.startAt(later);
    const auto at = firstTick(timer, 10s);
    QVERIFY(at);
    QVERIFY(*at >= later);
}

QTEST_GUILESS_MAIN(WindowTimerTest)
#include "window_timer_test.moc"
