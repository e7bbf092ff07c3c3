// How long a command takes to cross the line, from the port's rate and framing.

#include <QtTest>

#include "port/wire_time.h"

using relay::port::Parity;
using relay::port::PortSettings;
using relay::port::StopBits;
using relay::port::wireTime;

// Makes the enum known to Qt's meta-type system, through which addColumn and QFETCH store and
// fetch the table's values by type.
Q_DECLARE_METATYPE(Parity)
Q_DECLARE_METATYPE(StopBits)

class WireTimeTest : public QObject {
    Q_OBJECT

private slots:
    void everyBitOfEveryCharacterCounts_data();
    void everyBitOfEveryCharacterCounts();
};

void WireTimeTest::everyBitOfEveryCharacterCounts_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<Parity>("parity");
    QTest::addColumn<StopBits>("stopBits");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<qint64>("micros");
    // 10 bits a character for 8N1: 9 bytes at 1200 bit/s are 75 ms.
    QTest::newRow("1200 8N1") << 1200 << 8 << Parity::None << StopBits::One << 9 << qint64(75'000);
    QTest::newRow("9600 8N1") << 9600 << 8 << Parity::None << StopBits::One << 12 << qint64(12'500);
    // Start, 8 data, parity and stop make 11 bits: 12 characters are 132 bits, 110 ms at 1200
    // bit/s.
    QTest::newRow("parity bit") << 1200 << 8 << Parity::Even << StopBits::One << 12
                                << qint64(110'000);
    // 100 bits at 1200 bit/s are 83,333.3 microseconds; rounding to the nearest would give 83,333,
    // so this row pins rounding up.
    QTest::newRow("mark parity") << 1200 << 7 << Parity::Mark << StopBits::One << 10
                                 << qint64(83'334);
    QTest::newRow("two stop bits")
        << 1200 << 7 << Parity::Odd << StopBits::Two << 12 << qint64(110'000);
    // Start, 5 data and 1.5 stop bits make 7.5 a character, 120 bits for 16; a whole number of
    // bits per character would miss the expected time.
    QTest::newRow("one and a half stop bits")
        << 1200 << 5 << Parity::None << StopBits::OneAndHalf << 16 << qint64(100'000);
    QTest::newRow("rounded up to the next microsecond")
        << 115200 << 8 << Parity::None << StopBits::One << 1 << qint64(87);
    QTest::newRow("nothing to send")
        << 1200 << 8 << Parity::None << StopBits::One << 0 << qint64(0);
    // A rate of zero must give zero time instead of a division by zero.
    QTest::newRow("no rate") << 0 << 8 << Parity::None << StopBits::One << 9 << qint64(0);
}

void WireTimeTest::everyBitOfEveryCharacterCounts() {
    QFETCH(int, rate);
    QFETCH(int, dataBits);
    QFETCH(Parity, parity);
    QFETCH(StopBits, stopBits);
    QFETCH(int, bytes);
    QFETCH(qint64, micros);
    // PortSettings takes the stop bits before the parity, the reverse of the table's columns.
    const PortSettings settings{rate, dataBits, stopBits, parity};
    QCOMPARE(qint64(wireTime(settings, bytes).count()), micros);
}

QTEST_APPLESS_MAIN(WireTimeTest)
#include "wire_time_test.moc"
