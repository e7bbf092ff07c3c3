// The silence timer on this system's own clock: a reply is framed by its tick, so a tick
// may come late on a loaded machine but never before its moment, it comes once, and a tick
// that was due when the timer is stopped or set again is never delivered. A timer with a
// lead wakes early and waits out the rest: the same holds for it. The lead in these tests is
// far longer than any wake-up, so that a tick handed out at the early wake-up would come a
// whole lead too soon.

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "port/system_reply_timer.h"

using namespace std::chrono_literals;
using relay::link::ReplyTimer;
using relay::port::SystemReplyTimer;
using Clock = ReplyTimer::Clock;

class ReplyTimerTest : public QObject {
    Q_OBJECT

private slots:
    void aTickNeverComesBeforeItsMoment_data();
    void aTickNeverComesBeforeItsMoment();
    void aTickDueWhenStoppedIsDropped();
    void settingTheTimerAgainMovesItsTick_data();
    void settingTheTimerAgainMovesItsTick();
    void theSameMomentAgainKeepsItsOneTick();
};

namespace {

constexpr std::chrono::milliseconds kLongLead{20};

void addLeadColumn() {
    QTest::addColumn<int>("leadMs");
}

// When the timer ticks first, or nothing after `limit`: the tick is taken as it is emitted.
std::optional<Clock::time_point> firstTick(ReplyTimer& timer, std::chrono::milliseconds limit) {
    std::optional<Clock::time_point> at;
    QSignalSpy ticks(&timer, &ReplyTimer::fired);
    const QMetaObject::Connection seen = QObject::connect(&timer, &ReplyTimer::fired, [&at] {
        if (!at) {
            at = Clock::now();
        }
    });
    if (ticks.isEmpty()) {
        ticks.wait(int(limit.count()));
    }
    QObject::disconnect(seen);
    return at;
}

}  // namespace

void ReplyTimerTest::aTickNeverComesBeforeItsMoment_data() {
    QTest::addColumn<int>("inMs");
    addLeadColumn();
    const std::pair<const char*, int> moments[] = {{"now", 0},
                                                   {"a few milliseconds", 3},
                                                   {"less than the system tick", 12},
                                                   {"the silence", 100},
                                                   {"longer than the period", 250}};
    for (const auto& [name, inMs] : moments) {
        QTest::newRow(name) << inMs << 0;
        QTest::addRow("%s, with a lead", name) << inMs << int(kLongLead.count());
    }
}

// Five timers at once, each set the moment after the one before: every tick is taken as it
// comes, and one held up behind another's only comes later, never earlier.
void ReplyTimerTest::aTickNeverComesBeforeItsMoment() {
    QFETCH(int, inMs);
    QFETCH(int, leadMs);
    constexpr int kTimers = 5;
    std::vector<std::unique_ptr<SystemReplyTimer>> timers;
    std::vector<Clock::time_point> due(kTimers);
    std::vector<std::optional<Clock::time_point>> at(kTimers);
    int ticked = 0;
    QEventLoop allTicked;
    for (int i = 0; i < kTimers; ++i) {
        timers.push_back(std::make_unique<SystemReplyTimer>(std::chrono::milliseconds(leadMs)));
        QObject::connect(timers[i].get(), &ReplyTimer::fired, [&, i] {
            if (!at[i]) {
                at[i] = Clock::now();
                if (++ticked == kTimers) {
                    allTicked.quit();
                }
            }
        });
        due[i] = Clock::now() + std::chrono::milliseconds(inMs);
        timers[i]->startAt(due[i]);
    }
    QTimer::singleShot(10s, &allTicked, &QEventLoop::quit);
    allTicked.exec();
    for (int i = 0; i < kTimers; ++i) {
        QVERIFY2(at[i], "no tick");
        QVERIFY2(*at[i] >= due[i],
                 qPrintable(
                     QStringLiteral("%1 us early")
                         .arg(std::chrono::duration_cast<std::chrono::microseconds>(due[i] - *at[i])
                                  .count())));
        QVERIFY(!timers[i]->active());  // one tick, then idle
    }
}

void ReplyTimerTest::aTickDueWhenStoppedIsDropped() {
    SystemReplyTimer timer;
    QSignalSpy ticks(&timer, &ReplyTimer::fired);
    timer.startAt(Clock::now());
    QThread::msleep(20);  // the tick is due, its notification may be under way
    timer.stop();
    // A tick due before the stop would be delivered before one due after it: once a second
    // timer set after the stop has ticked, the first has had every chance to.
    SystemReplyTimer sentinel;
    sentinel.startAt(Clock::now() + 20ms);
    QVERIFY(firstTick(sentinel, 10s));
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 0);
}

void ReplyTimerTest::settingTheTimerAgainMovesItsTick_data() {
    addLeadColumn();
    QTest::newRow("without a lead") << 0;
    QTest::newRow("with a lead") << int(kLongLead.count());
}

void ReplyTimerTest::settingTheTimerAgainMovesItsTick() {
    QFETCH(int, leadMs);
    SystemReplyTimer timer{std::chrono::milliseconds(leadMs)};
    timer.startAt(Clock::now() + 5ms);
    QThread::msleep(20);  // the first moment has passed before the thread looks again
    const Clock::time_point later = Clock::now() + 150ms;
    timer.startAt(later);
    const auto at = firstTick(timer, 10s);
    QVERIFY(at);
    QVERIFY(*at >= later);
}

// An exchange sets the same moment after every piece of a reply: its tick, due and not yet
// delivered, still comes, once; and once delivered, the same moment set again ticks again.
void ReplyTimerTest::theSameMomentAgainKeepsItsOneTick() {
    SystemReplyTimer timer;
    QSignalSpy ticks(&timer, &ReplyTimer::fired);
    const Clock::time_point due = Clock::now() + 5ms;
    timer.startAt(due);
    QThread::msleep(20);  // due, not yet delivered
    timer.startAt(due);
    QVERIFY(firstTick(timer, 10s));
    SystemReplyTimer sentinel;  // a second tick would have come before the sentinel's
    sentinel.startAt(Clock::now() + 20ms);
    QVERIFY(firstTick(sentinel, 10s));
    QCoreApplication::processEvents();
    QCOMPARE(ticks.count(), 1);

    timer.startAt(due);
    QVERIFY(firstTick(timer, 10s));
    QCOMPARE(ticks.count(), 2);
}

QTEST_GUILESS_MAIN(ReplyTimerTest)
#include "reply_timer_test.moc"
