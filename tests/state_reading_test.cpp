// How a state reply reads: the rule of scripts and the service (a reading, or none), held
// beside the window's own displayed rule, which takes anything but "1" for off.

#include <QtTest>
#include <optional>

#include "link/command_set.h"
#include "link/state_reading.h"

using namespace relay::link;

// The table's column and QFETCH carry their values through Qt's meta-type system, which has to
// know this type.
Q_DECLARE_METATYPE(std::optional<bool>)

class StateReadingTest : public QObject {
    Q_OBJECT

private slots:
    void onlyAThirdByteOfZeroOrOneIsAReading_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<std::optional<bool>>("reading");
        QTest::addColumn<bool>("windowShowsOn");
        const std::optional<bool> none;
        QTest::newRow("on") << QByteArray("2;1;\r") << std::optional(true) << true;
        QTest::newRow("off") << QByteArray("2;0;\r") << std::optional(false) << false;
        // The third byte here is 'R', neither '0' nor '1', so there is no reading, while the
        // window's rule still gives a plain off.
        QTest::newRow("refused") << QByteArray("ERRO\r") << none << false;
        QTest::newRow("silence") << QByteArray() << none << false;
        QTest::newRow("short") << QByteArray("2;") << none << false;
        QTest::newRow("other byte") << QByteArray("2;x;\r") << none << false;
        QTest::newRow("switch answer") << QByteArray("OK\r") << none << false;
        // Position alone decides: the first two bytes may be anything, and no separator or CR has
        // to follow.
        QTest::newRow("three bytes") << QByteArray("xx1") << std::optional(true) << true;
        // The explicit length keeps all five bytes; without it the array would end at the leading
        // zero byte and be empty, testing silence again instead of a '0' in third place.
        QTest::newRow("zero byte before it")
            << QByteArray("\0;0;\r", 5) << std::optional(false) << false;
    }

    void onlyAThirdByteOfZeroOrOneIsAReading() {
        QFETCH(QByteArray, reply);
        QFETCH(std::optional<bool>, reading);
        QFETCH(bool, windowShowsOn);
        QCOMPARE(stateReading(reply), reading);
        QCOMPARE(relayIsOn(reply), windowShowsOn);
    }
};

QTEST_GUILESS_MAIN(StateReadingTest)
#include "state_reading_test.moc"
