// relayd's JSON text, written by RapidJSON: every string comes back from Qt's own parser as it
// went in (quotes, control characters, letters beyond ASCII, surrogate pairs; half a pair
// as U+FFFD), numbers that JSON cannot hold are null, and the documents are the very text
// that Qt's writer makes of the same object, keys sorted, numbers in their shortest form.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

#include "relayd/api_json.h"
#include "relayd/json_writer.h"

using relay::relayd::JsonWriter;
using relay::relayd::TrafficRecord;

namespace {

// Qt's parser takes only an array or an object at the top, so the text is wrapped in brackets and
// the value taken back out as element 0. Text that does not parse gives Undefined, which equals no
// string, so the caller's comparison fails after the warning has shown why.
QJsonValue parsedValue(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << "not JSON:" << text << error.errorString();
        return QJsonValue::Undefined;
    }
    return document.array().at(0);
}

QByteArray written(const QString& text) {
    JsonWriter json;
    json.value(text);
    return json.text();
}

// What Qt writes of the object parsed from `text`: the same bytes when keys are sorted and
// numbers are written alike.
QByteArray asQtWritesIt(const QByteArray& text) {
    // Text that does not parse gives an empty result here, so callers check first that it is an
    // object.
    return QJsonDocument::fromJson(text).toJson(QJsonDocument::Compact);
}

}  // namespace

// Qt Test runs a slot whose name ends in _data first, then its namesake once for each row added;
// the other slots run once.
class RelaydJsonTest : public QObject {
    Q_OBJECT

private slots:
    void aStringComesBackAsItWent_data();
    void aStringComesBackAsItWent();
    void halfASurrogatePairBecomesAReplacement();
    void numbersAndFlags();
    void documentsAreWhatQtWrites_data();
    void documentsAreWhatQtWrites();
    void aCommandsAnswerHoldsItsExchangesAndRelays();
};

void RelaydJsonTest::aStringComesBackAsItWent_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    // A raw string: the backslashes are characters of the text, none an escape, so each must be
    // doubled on the way out.
    QTest::newRow("quotes and backslashes") << QStringLiteral(R"(a "b" \c\ \\)");
    QTest::newRow("control characters") << QStringLiteral("\r\n\t\b\f") + QChar(1) + QChar(0x1f);
    // A writer that stopped at a terminator instead of using the string's length would lose
    // "after".
    QTest::newRow("a NUL inside") << QString(QChar(0)) + QStringLiteral("after");
    QTest::newRow("DEL") << QString(QChar(0x7f));
    QTest::newRow("Portuguese") << QStringLiteral("não há ligação à placa");
    // The plug is U+1F50C, in UTF-16 the pair D83D DD0C: the two halves that the surrogate test
    // gives one at a time.
    QTest::newRow("beyond the BMP") << QStringLiteral("relé 🔌 ok");
    QTest::newRow("the JavaScript line separators") << QString(QChar(0x2028)) + QChar(0x2029);
    // Each é is two bytes in UTF-8, so 70000 of them make 140000 bytes when written as they are.
    // The quote at the end shows that escaping still works that far in.
    QTest::newRow("long, past any buffer") << QString(70000, u'é') + u'"';
}

void RelaydJsonTest::aStringComesBackAsItWent() {
    QFETCH(QString, text);
    QCOMPARE(parsedValue(written(text)), QJsonValue(text));
}

void RelaydJsonTest::halfASurrogatePairBecomesAReplacement() {
    const QChar high(0xd83d);
    const QChar low(0xdd0c);
    const QString replacement(QChar(QChar::ReplacementCharacter));
    // The high half is the last character, so the end of the text comes where its low half should.
    QCOMPARE(parsedValue(written(QStringLiteral("a") + high)),
             QJsonValue(QStringLiteral("a") + replacement));
    QCOMPARE(parsedValue(written(QString(low) + QStringLiteral("b"))),
             QJsonValue(replacement + QStringLiteral("b")));
    // Nothing is carried from one string into the next.
    JsonWriter json;
    // Were the first string's high half kept, the second's low half would complete it to U+1F50C,
    // and the array would not hold two replacements.
    json.beginArray().value(QString(high)).value(QString(low)).endArray();
    QCOMPARE(QJsonDocument::fromJson(json.text()).array(), QJsonArray({replacement, replacement}));
}

void RelaydJsonTest::numbersAndFlags() {
    JsonWriter json;
    json.beginObject()
        .field("int", -7)
        .field("big", std::numeric_limits<qint64>::max())
        .field("half", 0.5)
        .field("small", 1e-7)
        .field("nan", std::numeric_limits<double>::quiet_NaN())
        .field("infinite", -std::numeric_limits<double>::infinity())
        .field("yes", true)
        .key("nothing")
        .null()
        .endObject();
    const QJsonObject object = QJsonDocument::fromJson(json.text()).object();
    QCOMPARE(object.value(u"int"), QJsonValue(-7));
    // 2^63 - 1 has more digits than a double keeps: read or written as one it would become 2^63.
    // Hence toInteger().
    QCOMPARE(object.value(u"big").toInteger(), std::numeric_limits<qint64>::max());
    QCOMPARE(object.value(u"half"), QJsonValue(0.5));
    QCOMPARE(object.value(u"small"), QJsonValue(1e-7));
    // A missing key gives Undefined, for which isNull() is false, so this also shows that the
    // member was written.
    QVERIFY(object.value(u"nan").isNull());
    QVERIFY(object.value(u"infinite").isNull());
    QCOMPARE(object.value(u"yes"), QJsonValue(true));
    QVERIFY(object.value(u"nothing").isNull());
    QCOMPARE(object.size(), 8);
}

void RelaydJsonTest::documentsAreWhatQtWrites_data() {
    using namespace relay::relayd;
    QTest::addColumn<QByteArray>("text");
    // Every one of these reads back as Qt writes it: keys sorted, numbers in Qt's shortest
    // form; what each holds is checked against the API in relayd_api_test.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    TrafficRecord reply{41, 1767225600250, "OK\r\x01", 1500000, {"janela", "127.0.0.1"}};
    TrafficRecord unasked{42, 1767225600300, "??", 0, {}};
    QTest::newRow("state") << stateEvent("b1", 3, true, at);
    QTest::newRow("state of a named relay") << stateEvent("b1", 3, false, at, "Bomba \"1\"");
    QTest::newRow("a reply's line") << trafficEvent("b1", reply);
    QTest::newRow("bytes nobody asked for") << trafficEvent("b1", unasked);
    TrafficRecord odd{43, 1767225600400, "OK\r", 1298, {"api", {}}};  // 0.001298 ms
    // 3000000 ns is exactly 3 ms, which Qt writes as 3: a writer that put 3.0 would fail the
    // comparison.
    TrafficRecord whole{44, 1767225600500, "OK\r", 3000000, {"mqtt", {}}};
    QTest::newRow("the lines") << linesDocument("b1", {reply, unasked, odd, whole});
    QTest::newRow("the board open") << upEvent("b1", true, {});
    QTest::newRow("the board failed") << upEvent("b1", false, "não abriu");
    QTest::newRow("removed") << removedEvent("b1");
    QTest::newRow("an error") << errorDocument("comando desconhecido: x\ty");
    QTest::newRow("a ticket") << ticketDocument("abc123");

    // A board refused at start: its failure, no state read, two relays named.
    BoardConfig config;
    config.name = "b2";
    config.portText = "/dev/ttyUSB0";
    // The names are indexed from 0: [0] is relay 1 and [6] is relay 7, the last.
    config.relayNames[0] = "Bomba \"1\"";
    config.relayNames[6] = "Luz\tverde";
    static const Board refused(config, "a porta não existe");
    QTest::newRow("a board") << boardDocument(refused);
    // boardsDocument takes pointers to non-const boards, and this one is const: the row relies on
    // the call only reading it.
    QTest::newRow("the boards") << boardsDocument({const_cast<Board*>(&refused)});
    QTest::newRow("the snapshot") << snapshotEvent({&refused}, "b2");
    QTest::newRow("a board added") << addedEvent(refused);
    QTest::newRow("a board renamed") << renamedEvent(refused);
    JobOutcome outcome;
    outcome.exchanges = {{"3;1;L;500;\r", "OK\r", 1000, 101500000},
                         {"7;2;\r", "7;", 2000, 0}};  // the second reply cut short
    outcome.failure = "a placa deixou de ser servida";
    QTest::newRow("a command's answer") << commandDocument(refused, outcome);
}

void RelaydJsonTest::documentsAreWhatQtWrites() {
    QFETCH(QByteArray, text);
    // Without this check an empty text would pass, since Qt makes an empty text of it too.
    QVERIFY2(QJsonDocument::fromJson(text).isObject(), text.constData());
    QCOMPARE(text, asQtWritesIt(text));
}

// The rows above check the form of a command's answer; this checks its content, member by member.
void RelaydJsonTest::aCommandsAnswerHoldsItsExchangesAndRelays() {
    using namespace relay::relayd;
    BoardConfig config;
    config.name = "b3";
    config.portText = "/dev/ttyUSB1";
    config.relayNames[1] = "Portão";
    const Board board(config, "sem porta");
    JobOutcome outcome;
    outcome.exchanges = {{"3;2;L;0;\r", "OK\r", 0, 100250000}, {"7;2;\r", "7;2;", 0, 0}};
    const QJsonObject answer = QJsonDocument::fromJson(commandDocument(board, outcome)).object();
    QCOMPARE(answer.value(u"board"), QJsonValue(u"b3"_qs));
    // The outcome was given no failure, so the member is left out, not written empty.
    QVERIFY(!answer.contains(u"error"));
    const QJsonArray exchanges = answer.value(u"exchanges").toArray();
    QCOMPARE(exchanges.size(), 2);
    // The carriage return is shown as a backslash and an r, and 100250000 ns becomes 100.25 ms.
    // Whole objects are compared, so a member too many fails as well.
    QCOMPARE(exchanges.at(0).toObject(),
             QJsonObject({{"command", "3;2;L;0;\\r"}, {"reply", "OK\\r"}, {"tookMs", 100.25}}));
    // With a time of 0 the exchange is told as cut and has no tookMs.
    QCOMPARE(exchanges.at(1).toObject(),
             QJsonObject({{"command", "7;2;\\r"}, {"cut", true}, {"reply", "7;2;"}}));
    const QJsonArray relays = answer.value(u"relays").toArray();
    // Every relay is listed, though one alone has a name and none was read.
    QCOMPARE(relays.size(), 7);
    // Index 1 is relay 2. Its state was never read, which gives null for on and readAt, yet no
    // reading failed.
    QCOMPARE(relays.at(1).toObject(), QJsonObject({{"name", "Portão"},
                                                   {"on", QJsonValue::Null},
                                                   {"readAt", QJsonValue::Null},
                                                   {"readFailed", false},
                                                   {"relay", 2}}));
    QVERIFY(!relays.at(0).toObject().contains(u"name"));
    QCOMPARE(relays.at(6).toObject().value(u"relay"), QJsonValue(7));
}

QTEST_GUILESS_MAIN(RelaydJsonTest)
#include "relayd_json_test.moc"
