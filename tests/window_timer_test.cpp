// The silence timer on this system's own clock: a reply is framed by its tick, so a tick
// may come late on a loaded machine but never before its moment, and a tick that was due
// when the timer is stopped or set again is never delivered.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include "link/window_timer.h"

using namespace std::chrono_literals;
using relay::link::WindowTimer;
using Clock = WindowTimer::Clock;

class WindowTimerTest : public QObject {
    Q_OBJECT

private slots:
    void aTickNeverComesBeforeItsMoment_data();
    void aTickNeverComesBeforeItsMoment();
    void aTickDueWhenStoppedIsDropped();
    void settingTheTimerAgainMovesItsTick();
    void enabledItTicksAPeriodApart();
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
        WindowTimer timer(100ms);
        const Clock::time_point due = Clock::now() + std::chrono::milliseconds(inMs);
        timer.restartAt(due);
        const auto at = firstTick(timer, 10s);
        QVERIFY2(at, "no tick");
        QVERIFY2(
            *at >= due,
            qPrintable(
                QStringLiteral("%1 us early")
                    .arg(
                        std::chrono::duration_cast<std::chrono::microseconds>(due - *at).count())));
    }
}

void WindowTimerTest::aTickDueWhenStoppedIsDropped() {
    WindowTimer timer(100ms);
    QSignalSpy ticks(&timer, &WindowTimer::OnTimer);
    timer.restartAt(Clock::now());
    QThread::msleep(20);  // the tick is due, its notification may be under way
    timer.setEnabled(false);
    QTest::qWait(300);
    QCOMPARE(ticks.count(), 0);
}

void WindowTimerTest::settingTheTimerAgainMovesItsTick() {
    WindowTimer timer(100ms);
    timer.restartAt(Clock::now() + 5ms);
    QThread::msleep(20);  // the first moment has passed before the thread looks again
    const Clock::time_point later = Clock::now() + 150ms;
    timer.restartAt(later);
    const auto at = firstTick(timer, 10s);
    QVERIFY(at);
    QVERIFY(*at >= later);
}

void WindowTimerTest::enabledItTicksAPeriodApart() {
    WindowTimer timer(50ms);
    QList<Clock::time_point> ticks;
    connect(&timer, &WindowTimer::OnTimer, this, [&ticks] { ticks << Clock::now(); });
    const Clock::time_point enabledAt = Clock::now();
    timer.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 10000);
    timer.setEnabled(false);
    QVERIFY(ticks.at(0) >= enabledAt + 50ms);
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        QVERIFY(ticks.at(i) >= ticks.at(i - 1));  // in order, never early as a whole
    }
    QVERIFY(ticks.last() >= enabledAt + 150ms);
}

QTEST_GUILESS_MAIN(WindowTimerTest)
#include "window_timer_test.moc"
