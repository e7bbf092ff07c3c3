// The bytes of every command line, how a state reply reads, and which timings in ms a
// client may give.

#include <QtTest>

#include "link/command_set.h"
#include "link/error.h"
#include "link/timing_ms.h"

using namespace relay::link;

// A slot with a `_data` partner runs once per row of that table. Qt Test finds the partner by
// name, and QFETCH finds a column by name and type, so renaming a slot or a column, or changing a
// column's type, has to be done on both sides.
class CommandSetTest : public QObject {
    Q_OBJECT

private slots:
    void composesEveryCommandByteForByte_data();
    void composesEveryCommandByteForByte();
    void switchOnSendsTheTimingAsTyped_data();
    void switchOnSendsTheTimingAsTyped();
    void refusesTimingThatWouldSplitTheLine();
    void refusesRelaysTheBoardDoesNotHave();
    void namesAPowerUpModeByItsWordOrCaption_data();
    void namesAPowerUpModeByItsWordOrCaption();
    void namesARelayOnlyByItsPlainNumber_data();
    void namesARelayOnlyByItsPlainNumber();
    void readsTheThirdByteOfAStateReply_data();
    void readsTheThirdByteOfAStateReply();
    void takesATimingOnlyAsAWholeNumberInRange_data();
    void takesATimingOnlyAsAWholeNumberInRange();
};

// The commands are composed while the table is built, so an Error from a composer would come up
// here and not in the comparing slot.
void CommandSetTest::composesEveryCommandByteForByte_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("power-up restore last")
        << powerUpCommand(PowerUpMode::RestoreLast) << QByteArray("1;1;1;\r");
    QTest::newRow("power-up all on")
        << powerUpCommand(PowerUpMode::AllOn) << QByteArray("1;1;2;\r");
    QTest::newRow("power-up all off")
        << powerUpCommand(PowerUpMode::AllOff) << QByteArray("1;1;3;\r");
    // The 500 must leave no trace: the line for all relays has no timing field, unlike a single
    // relay's "3;1;L;0;".
    QTest::newRow("all on ignores timing")
        << switchOnCommand(kAllRelays, "500") << QByteArray("3;0;L;\r");
    QTest::newRow("all off") << switchOffCommand(kAllRelays) << QByteArray("3;0;D;\r");
    // Given in hex to pin the raw bytes: this is "3;1;L;0;" and a carriage return, the same line
    // the loop below expects for relay 1.
    QTest::newRow("relay 1 on, timing 0")
        << switchOnCommand(1, "0") << QByteArray::fromHex("333b313b4c3b303b0d");
    QTest::newRow("query 7") << stateQueryCommand(7) << QByteArray::fromHex("323b373b0d");
    // join() puts nothing between the queries, so each one has to bring its own carriage return.
    QTest::newRow("the seven state queries, in order")
        << stateQueries().join() << QByteArray("2;1;\r2;2;\r2;3;\r2;4;\r2;5;\r2;6;\r2;7;\r");
    // For relay 3 the rows expect "3;3;L;0;", "3;3;D;" and "2;3;", each closed by a carriage
    // return: the first field is the kind of command, the second the relay.
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        const QByteArray n = QByteArray::number(relay);
        QTest::addRow("relay %d on", relay) << switchOnCommand(relay, "0") << "3;" + n + ";L;0;\r";
        QTest::addRow("relay %d off", relay) << switchOffCommand(relay) << "3;" + n + ";D;\r";
        QTest::addRow("query %d", relay) << stateQueryCommand(relay) << "2;" + n + ";\r";
    }
}

void CommandSetTest::composesEveryCommandByteForByte() {
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, expected);
    QCOMPARE(command, expected);
}

// The timing is text and goes into the fourth field unchanged, so letters, blanks and even a
// separator pass. Only control characters are refused, in refusesTimingThatWouldSplitTheLine().
void CommandSetTest::switchOnSendsTheTimingAsTyped_data() {
    QTest::addColumn<QString>("timing");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty: two separators in a row") << "" << QByteArray("3;4;L;;\r");
    QTest::newRow("500") << "500" << QByteArray("3;4;L;500;\r");
    QTest::newRow("letters and spaces") << " 1 a " << QByteArray("3;4;L; 1 a ;\r");
    QTest::newRow("a separator inside") << "1;2" << QByteArray("3;4;L;1;2;\r");
    // The semicolon after \xA9 is no hex digit, so it ends the escape and stays a separator.
    QTest::newRow("outside ASCII goes as UTF-8") << "é" << QByteArray("3;4;L;\xC3\xA9;\r");
    // Nothing may be cut: the expected line is 6 + 10000 + 2 = 10008 bytes long.
    QTest::newRow("10000 characters")
        << QString(10000, '9') << "3;4;L;" + QByteArray(10000, '9') + ";\r";
}

void CommandSetTest::switchOnSendsTheTimingAsTyped() {
    QFETCH(QString, timing);
    QFETCH(QByteArray, expected);
    // Relay 4 is fixed here and has to agree with the "3;4;L;" that opens each expected line.
    QCOMPARE(switchOnCommand(4, timing), expected);
}

void CommandSetTest::refusesTimingThatWouldSplitTheLine() {
    // Let through, the first text would end the line early and start a second one, "3;0;L;;",
    // which begins like the command that switches all relays on. The last text is built from a
    // QChar because a "\0" literal would become an empty string, and an empty timing is allowed.
    for (const QString& timing : {QStringLiteral("5\r3;0;L;"), QStringLiteral("5\n"),
                                  QStringLiteral("5\t"), QString(QChar(0))}) {
        try {
            switchOnCommand(2, timing);
            QFAIL("a control character was let into a command line");
        } catch (const Error& error) {
            // The message has to name the relay, which is why the error is caught here and not
            // just expected by a macro.
            QVERIFY2(error.message().contains(QStringLiteral("Relé 2")),
                     qPrintable(error.message()));
        }
    }
}

void CommandSetTest::refusesRelaysTheBoardDoesNotHave() {
    QVERIFY_THROWS_EXCEPTION(Error, switchOnCommand(0, "0"));
    QVERIFY_THROWS_EXCEPTION(Error, switchOffCommand(9));
    // kAllRelays is valid for switching but not for a query; the state of all relays is asked one
    // by one, as stateQueries() does.
    QVERIFY_THROWS_EXCEPTION(Error, stateQueryCommand(kAllRelays));
    QVERIFY_THROWS_EXCEPTION(Error, stateQueryCommand(0));
}

// The command each word or caption sends; empty for a text that names no mode to the letter.
void CommandSetTest::namesAPowerUpModeByItsWordOrCaption_data() {
    QTest::addColumn<bool>("caption");  // false: a script's or a client's word
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("last") << false << "last" << QByteArray("1;1;1;\r");
    QTest::newRow("on") << false << "on" << QByteArray("1;1;2;\r");
    QTest::newRow("off") << false << "off" << QByteArray("1;1;3;\r");
    QTest::newRow("another case") << false << "Off" << QByteArray();
    QTest::newRow("the window's caption") << false << "Todos Ligados" << QByteArray();
    QTest::newRow("empty") << false << "" << QByteArray();
    QTest::newRow("caption: restore last") << true << "Último Estado" << QByteArray("1;1;1;\r");
    QTest::newRow("caption: all on") << true << "Todos Ligados" << QByteArray("1;1;2;\r");
    QTest::newRow("caption: all off") << true << "Todos Desligados" << QByteArray("1;1;3;\r");
    QTest::newRow("caption: another case") << true << "todos ligados" << QByteArray();
    QTest::newRow("caption: no accent") << true << "Ultimo Estado" << QByteArray();
    QTest::newRow("caption: a blank after") << true << "Todos Ligados " << QByteArray();
    QTest::newRow("caption: a client's word") << true << "on" << QByteArray();
    QTest::newRow("caption: empty") << true << "" << QByteArray();
}

void CommandSetTest::namesAPowerUpModeByItsWordOrCaption() {
    QFETCH(bool, caption);
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    const std::optional<PowerUpMode> mode =
        caption ? powerUpModeFromCaption(text) : powerUpModeFromWord(text);
    // The mode is checked through the command it composes, with empty bytes standing for no mode,
    // since a composed command is not empty.
    QCOMPARE(mode ? powerUpCommand(*mode) : QByteArray(), command);
}

// 0: names no relay.
void CommandSetTest::namesARelayOnlyByItsPlainNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("relay");
    QTest::newRow("the first") << "1" << 1;
    QTest::newRow("the last") << "7" << 7;
    QTest::newRow("zero") << "0" << 0;
    // A single digit, yet past the last relay, so it names none and must not be taken as all of
    // them.
    QTest::newRow("the panel's code for all") << "8" << 0;
    QTest::newRow("leading zero") << "07" << 0;
    QTest::newRow("sign") << "+1" << 0;
    QTest::newRow("blank after") << "1 " << 0;
    QTest::newRow("two relays") << "12" << 0;
    QTest::newRow("empty") << "" << 0;
    // QChar::isDigit() is true for this character, so a check built on it would let the text
    // through.
    QTest::newRow("another script's digit") << "٣" << 0;
    QTest::newRow("all") << "all" << 0;
}

void CommandSetTest::namesARelayOnlyByItsPlainNumber() {
    QFETCH(QString, text);
    QFETCH(int, relay);
    // 0 can stand for no relay because relays are numbered from 1.
    QCOMPARE(relayFromText(text).value_or(0), relay);
}

// Only the character '1' at index 2 means on. The bytes before it are not looked at, as "xx1"
// shows, and a reply shorter than three bytes reads as off.
void CommandSetTest::readsTheThirdByteOfAStateReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << QByteArray("3;1;\r") << true;
    QTest::newRow("off") << QByteArray("3;0;\r") << false;
    QTest::newRow("other character") << QByteArray("3;x;\r") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte") << QByteArray("1") << false;
    QTest::newRow("two bytes") << QByteArray("11") << false;
    QTest::newRow("exactly three") << QByteArray("xx1") << true;
    // The length is given because the constructor would otherwise stop at the zero byte and hold
    // an empty reply, which reads as off.
    QTest::newRow("zero byte before it") << QByteArray("\0;1;\r", 5) << true;
}

void CommandSetTest::readsTheThirdByteOfAStateReply() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, on);
    QCOMPARE(relayIsOn(reply), on);
}

// A JSON value (the service's "ms") or a text (relayctl's --ms for the service); an
// expected -1 is a refusal, with the rule as the reason.
void CommandSetTest::takesATimingOnlyAsAWholeNumberInRange_data() {
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<int>("ms");
    // Keeps the value a QJsonValue inside the variant, so that the JSON text "500" is told apart
    // from a typed 500 and reaches the JSON reading, which refuses it.
    const auto json = [](const QJsonValue& value) { return QVariant::fromValue(value); };
    // A missing value means 0, while an explicit null, further down, is refused.
    QTest::newRow("json: none given, stay on") << json(QJsonValue::Undefined) << 0;
    QTest::newRow("json: zero") << json(0) << 0;
    QTest::newRow("json: 500") << json(500) << 500;
    QTest::newRow("json: the longest") << json(kMostTimingMs) << kMostTimingMs;
    // JSON has one number type, so 500.0 is whole and accepted; 1.5 is not.
    QTest::newRow("json: whole, written as a fraction") << json(500.0) << 500;
    QTest::newRow("json: one past the longest") << json(kMostTimingMs + 1) << -1;
    QTest::newRow("json: negative") << json(-1) << -1;
    QTest::newRow("json: a fraction") << json(1.5) << -1;
    // Far outside an int: the range has to be checked on the double, as converting such a value to
    // int is undefined.
    QTest::newRow("json: huge") << json(1e300) << -1;
    QTest::newRow("json: a number as text") << json(QStringLiteral("500")) << -1;
    QTest::newRow("json: null") << json(QJsonValue::Null) << -1;
    QTest::newRow("json: true") << json(true) << -1;
    QTest::newRow("text: zero") << QVariant("0") << 0;
    QTest::newRow("text: 500") << QVariant("500") << 500;
    // Written out as digits, which ties kMostTimingMs to 3600000, the limit the refusal names.
    QTest::newRow("text: the longest") << QVariant("3600000") << kMostTimingMs;
    QTest::newRow("text: one past the longest") << QVariant("3600001") << -1;
    QTest::newRow("text: beyond an int") << QVariant("99999999999") << -1;
    QTest::newRow("text: leading zero") << QVariant("0500") << -1;
    QTest::newRow("text: empty") << QVariant("") << -1;
    QTest::newRow("text: sign") << QVariant("+5") << -1;
    QTest::newRow("text: negative") << QVariant("-1") << -1;
    QTest::newRow("text: blank") << QVariant(" 5") << -1;
    QTest::newRow("text: a fraction") << QVariant("1.5") << -1;
    QTest::newRow("text: other script's digits") << QVariant("٥٠٠") << -1;
}

void CommandSetTest::takesATimingOnlyAsAWholeNumberInRange() {
    QFETCH(QVariant, given);
    QFETCH(int, ms);
    // A QVariant made from a char literal holds a QString, so the rows for typed text go to
    // timingFromText() and the wrapped ones to timingFromJson().
    const TimingReading reading = given.typeId() == QMetaType::QString
                                      ? timingFromText(given.toString())
                                      : timingFromJson(given.value<QJsonValue>());
    // -1 can stand for a refusal because accepted timings start at 0.
    QCOMPARE(reading.ms.value_or(-1), ms);
    // Checked both ways: a refusal must state the rule, and an accepted timing must not.
    QCOMPARE(reading.reason.contains(u"deve ser um número inteiro de 0 a 3600000"), ms == -1);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(CommandSetTest)
#include "command_set_test.moc"
