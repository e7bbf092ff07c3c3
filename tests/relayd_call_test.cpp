// The calls a client of relayd makes for each board command (the window's seat, relayctl
// --server), read back as relayd reads them: each sends the very line a port would get. And
// what the clients take of relayd's answers: a board's name only as relayd's file could
// give it, a relay's name cut at 40 characters, never inside one.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "link/command_set.h"
#include "link/timing_ms.h"
#include "port/relayd_call.h"
#include "port/relayd_relays.h"
#include "relayd/command_request.h"

using namespace relay;
using link::kAllRelays;
using link::PowerUpMode;

// Checks both directions of the talk between a client and relayd without a server or a port. Each
// RelaydCall goes through relayd's own parser, commandRequest, and the commands that come out are
// compared with those the link functions build. In the other direction, names go to isBoardName
// and a JSON array to readRelays. Slots ending in _data fill the rows that their namesakes fetch,
// and the metatype lets a call stand in a column.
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
        // The expected command has a default-made timing although the call is given 500: a timing
        // counts only for a single relay.
        QTest::newRow("all on, its timing ignored")
            << port::switchOnCall(kAllRelays, 500) << QList{link::switchOnCommand(kAllRelays, {})};
        QTest::newRow("off") << port::switchOffCall(4) << QList{link::switchOffCommand(4)};
        QTest::newRow("all off") << port::switchOffCall(kAllRelays)
                                 << QList{link::switchOffCommand(kAllRelays)};
        QTest::newRow("one state") << port::stateQueryCall(5) << QList{link::stateQueryCommand(5)};
        // stateQueries() already gives a list, so the comparison covers the count and order of the
        // queries too.
        QTest::newRow("Estado") << port::readCall() << link::stateQueries();
        for (const PowerUpMode mode : link::kPowerUpModes) {
            QTest::addRow("power-up %s", qPrintable(link::powerUpWord(mode)))
                << port::powerUpCall(mode) << QList{link::powerUpCommand(mode)};
        }
    }

    void eachCallSendsThePortsLine() {
        QFETCH(port::RelaydCall, call);
        QFETCH(QList<QByteArray>, lines);
        // toJson() would write a pair of brackets even for an empty body, so that case is passed
        // as no bytes at all.
        const QByteArray body =
            call.body.isEmpty() ? QByteArray() : QJsonDocument(call.body).toJson();
        // split keeps empty parts, so a leading or doubled slash in the path would reach the
        // parser as an empty segment.
        const relayd::CommandRequest request = relayd::commandRequest(call.path.split(u'/'), body);
        QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
        QCOMPARE(request.kind, relayd::CommandRequest::Kind::Commands);
        QCOMPARE(request.commands, lines);
    }

    void aBoardNameIsOneRelaydCouldServe_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("letters, digits, - and _") << "Placa_1-b" << true;
        QTest::newRow("64 characters") << QString(64, u'x') << true;
        QTest::newRow("65 characters") << QString(65, u'x') << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("a path's dot") << "." << false;
        QTest::newRow("a path's dots") << ".." << false;
        QTest::newRow("a dot inside") << "a.b" << false;
        QTest::newRow("a slash") << "a/b" << false;
        // A closing $ in a Perl-style pattern also matches before a final line end, so a check
        // written that way would take this name.
        QTest::newRow("a line end after it") << "b\n" << false;
        QTest::newRow("a letter of another script") << QStringLiteral("placaç") << false;
    }
    void aBoardNameIsOneRelaydCouldServe() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QCOMPARE(port::isBoardName(name), taken);
    }

    void aRelayNameIsCutAtFortyCharacters_data() {
        const QString drop = QStringLiteral("\U0001F4A7");  // two UTF-16 units
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kept");
        QTest::newRow("40 letters") << QString(40, u'A') << QString(40, u'A');
        QTest::newRow("41 letters") << QString(41, u'A') << QString(40, u'A');
        // 39 + 2 = 41 UTF-16 units but 40 characters, so nothing is cut.
        QTest::newRow("39 letters and a character of two units")
            << QString(39, u'A') + drop << QString(39, u'A') + drop;
        QTest::newRow("30 characters of two units") << drop.repeated(30) << drop.repeated(30);
        // 90 units come in and 80 are kept; a cut at 40 units would leave only 20 characters.
        QTest::newRow("45 characters of two units") << drop.repeated(45) << drop.repeated(40);
        // The lone first half counts as one character, the 40th, and stays; no second half may be
        // looked for past the end.
        QTest::newRow("a half character at the end")
            << QString(39, u'A') + drop.left(1) << QString(39, u'A') + drop.left(1);
    }
    void aRelayNameIsCutAtFortyCharacters() {
        QFETCH(QString, name);
        QFETCH(QString, kept);
        // Relays count from 1 and the array from 0, so relay 3 lands in read[2]; relay 8 must land
        // nowhere.
        const QJsonArray relays{QJsonObject{{"relay", 3}, {"name", name}},
                                QJsonObject{{"relay", 8}, {"name", "no such relay"}}};
        const port::RelaydRelays read = port::readRelays(relays);
        QCOMPARE(read[2].name, kept);
        // Elements are told apart by address, so a name stored under a wrong relay fails here.
        for (const port::RelaydRelay& relay : read) {
            QVERIFY(&relay == &read[2] || relay.name.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(RelaydCallTest)
#include "relayd_call_test.moc"
