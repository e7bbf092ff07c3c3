// The event loop of platform/event_dispatcher.h, installed before the application as relayd
// does, under what relayd's boards and clients ask of it: timers by their moments, never
// early; a timer or a notifier stopped by another handler stays silent; a timer is not
// delivered again inside a loop that its own handler nests, while the others are; an object
// deleted later outlives a loop nested where it was let go; sockets read and written; a
// call posted from another thread wakes a loop that has nothing else to do, and one posted by
// a handler on the loop's own thread runs without waiting for another event.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <array>
#include <memory>
#include <thread>

#include "platform/event_dispatcher.h"

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check

// A connected pair of loopback sockets.
struct SocketPair {
    QTcpServer server;
    QTcpSocket client;
    std::unique_ptr<QTcpSocket> accepted;

    bool connect() {
        if (!server.listen(QHostAddress::LocalHost)) {
            return false;
        }
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!server.waitForNewConnection(kWait) || !client.waitForConnected(kWait)) {
            return false;
        }
        accepted.reset(server.nextPendingConnection());
        return accepted != nullptr;
    }
};

}  // namespace

class EventDispatcherTest : public QObject {
    Q_OBJECT

private slots:
    void timersComeInTheOrderOfTheirMomentsNeverEarly() {
        QList<int> fired;
        QList<qint64> firedAtMs;
        QElapsedTimer clock;
        clock.start();
        for (int ms : {30, 10, 20, 0}) {
            QTimer::singleShot(ms, Qt::PreciseTimer, this, [&fired, &firedAtMs, &clock, ms] {
                fired.append(ms);
                firedAtMs.append(clock.elapsed());
            });
        }
        int repeats = 0;
        QTimer repeating;
        connect(&repeating, &QTimer::timeout, this, [&repeats] { ++repeats; });
        repeating.start(5);
        QTRY_COMPARE_WITH_TIMEOUT(fired.size(), 4, kWait);
        QCOMPARE(fired, (QList<int>{0, 10, 20, 30}));
        for (int i = 0; i < fired.size(); ++i) {
            QVERIFY2(firedAtMs[i] >= fired[i], qPrintable(QString::number(firedAtMs[i])));
        }
        QTRY_VERIFY_WITH_TIMEOUT(repeats >= 3, kWait);
        QVERIFY(repeating.remainingTime() <= 5);
    }

    // Two timers due at the same moment, each stopping the other: only one is delivered.
    void aTimerStoppedByAnotherHandlerIsNotDelivered() {
        QTimer first;
        QTimer second;
        int delivered = 0;
        for (auto [timer, other] : {std::pair{&first, &second}, std::pair{&second, &first}}) {
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [&delivered, other] {
                ++delivered;
                other->stop();
            });
        }
        first.start(10);
        second.start(10);
        QTest::qWait(20);  // both are due by the time the loop looks
        QTRY_VERIFY_WITH_TIMEOUT(delivered >= 1, kWait);
        QTest::qWait(50);
        QCOMPARE(delivered, 1);
    }

    // relayd's network opening nests a loop inside a handler: the other timers go on in it,
    // the handler's own timer waits until it has returned.
    void aNestedLoopRunsTheOtherTimersButNotItsOwn() {
        QTimer own;
        QTimer other;
        int ownCalls = 0;
        int ownInside = 0;
        int otherInside = 0;
        bool nested = false;
        connect(&own, &QTimer::timeout, this, [&] {
            ++ownCalls;
            if (nested) {
                ++ownInside;
                return;
            }
            if (ownCalls > 1) {
                return;
            }
            nested = true;
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            nested = false;
        });
        connect(&other, &QTimer::timeout, this, [&] {
            if (nested) {
                ++otherInside;
            }
        });
        own.start(5);
        other.start(5);
        QTRY_VERIFY_WITH_TIMEOUT(ownCalls >= 2, kWait);
        QCOMPARE(ownInside, 0);
        QVERIFY(otherInside >= 2);
    }

    void anObjectLetGoOutlivesALoopNestedWhereItWasLetGo() {
        QPointer<QObject> gone = new QObject;
        bool aliveInside = false;
        QTimer::singleShot(0, this, [&] {
            gone->deleteLater();
            QEventLoop loop;
            QTimer::singleShot(30, &loop, &QEventLoop::quit);
            loop.exec();
            aliveInside = !gone.isNull();
        });
        QTRY_VERIFY_WITH_TIMEOUT(gone.isNull(), kWait);
        QVERIFY(aliveInside);
    }

    // A megabyte each way: the write notifier drains what the socket could not take at once,
    // the read notifier brings every byte, in order.
    void socketsAreReadAndWritten() {
        SocketPair pair;
        QVERIFY(pair.connect());
        QByteArray sent(1 << 20, '\0');
        for (qsizetype i = 0; i < sent.size(); ++i) {
            sent[i] = char(i % 251);
        }
        QByteArray heard;
        connect(pair.accepted.get(), &QTcpSocket::readyRead, this,
                [&] { heard += pair.accepted->readAll(); });
        pair.client.write(sent);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), sent.size(), kWait);
        QVERIFY(heard == sent);
    }

    // Two sockets readable at once: the first handler deletes the other's socket, whose
    // notifier must then stay silent.
    void aNotifierDeletedByAnotherHandlerStaysSilent() {
        SocketPair one;
        SocketPair two;
        QVERIFY(one.connect() && two.connect());
        const std::array<QTcpSocket*, 2> readers{one.accepted.get(), two.accepted.get()};
        std::array<std::unique_ptr<QTcpSocket>*, 2> owners{&one.accepted, &two.accepted};
        int reads = 0;
        for (size_t i = 0; i < readers.size(); ++i) {
            connect(readers[i], &QTcpSocket::readyRead, this, [&, i] {
                ++reads;
                readers[i]->readAll();
                owners[1 - i]->reset();
            });
        }
        QTest::qWait(0);
        one.client.write("a");
        two.client.write("b");
        one.client.flush();
        two.client.flush();
        QTRY_VERIFY_WITH_TIMEOUT(reads >= 1, kWait);
        QTest::qWait(50);
        QCOMPARE(reads, 1);
    }

    // A handler's queued call on the loop's own thread runs at the next turn, before a timer
    // due much later: the loop does not sleep with a call waiting.
    void aCallPostedByAHandlerRunsWithoutWaiting() {
        QEventLoop loop;
        QStringList order;
        QTimer::singleShot(0, &loop, [&] {
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    order << "call";
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(kWait, &loop, [&] {
            order << "late timer";
            loop.quit();
        });
        loop.exec();
        QCOMPARE(order, QStringList{"call"});
    }

    void aCallFromAnotherThreadWakesAnIdleLoop() {
        QEventLoop loop;
        bool called = false;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    called = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
        loop.exec();
        poster.join();
        QVERIFY(called);
    }
};

int main(int argc, char* argv[]) {
    relay::platform::useScalableEventDispatcher();
    QCoreApplication application(argc, argv);
    EventDispatcherTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "event_dispatcher_test.moc"
