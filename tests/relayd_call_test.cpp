// The calls a client of relayd makes for each board command (the window's seat, relayctl
// --server), read back as relayd reads them: each sends the very line a port would get.

#include <QJsonDocument>
#include <QtTest>

#include "link/command_set.h"
#include "link/timing_ms.h"
#include "port/relayd_call.h"
#include "relayd/command_request.h"

using namespace relay;
using link::kAllRelays;
using link::PowerUpMode;

Q_DECLARE_METATYPE(relay::port::RelaydCall)

class RelaydCallTest : public QObject {
    Q_OBJECT

private slots:
    void eachCallSendsThePortsLine_data() {
        QTest::addColumn<port::RelaydCall>("call");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("on with a timing")
            << port::switchOnCall(2, 500) << QList{link::switchOnCommand(2, "500")};
        QTest::newRow("on, stay on")
            << port::switchOnCall(7) << QList{link::switchOnCommand(7, "0")};
        QTest::newRow("the most timing") << port::switchOnCall(1, link::kMostTimingMs)
                                         << QList{link::switchOnCommand(1, "3600000")};
        QTest::newRow("all on, its timing ignored")
            << port::switchOnCall(kAllRelays, 500) << QList{link::switchOnCommand(kAllRelays, {})};
        QTest::newRow("off") << port::switchOffCall(4) << QList{link::switchOffCommand(4)};
        QTest::newRow("all off") << port::switchOffCall(kAllRelays)
                                 << QList{link::switchOffCommand(kAllRelays)};
        QTest::newRow("one state") << port::stateQueryCall(5) << QList{link::stateQueryCommand(5)};
        QTest::newRow("Estado") << port::readCall() << link::stateQueries();
        for (const PowerUpMode mode : link::kPowerUpModes) {
            QTest::addRow("power-up %s", qPrintable(link::powerUpWord(mode)))
                << port::powerUpCall(mode) << QList{link::powerUpCommand(mode)};
        }
    }

    void eachCallSendsThePortsLine() {
        QFETCH(port::RelaydCall, call);
        QFETCH(QList<QByteArray>, lines);
        const QByteArray body =
            call.body.isEmpty() ? QByteArray() : QJsonDocument(call.body).toJson();
        const relayd::CommandRequest request = relayd::commandRequest(call.path.split(u'/'), body);
        QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
        QCOMPARE(request.kind, relayd::CommandRequest::Kind::Commands);
        QCOMPARE(request.commands, lines);
    }
};

QTEST_GUILESS_MAIN(RelaydCallTest)
#include "relayd_call_test.moc"
