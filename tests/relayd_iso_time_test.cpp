// relayd's form of a time, written digit by digit: the same text as Qt's ISO 8601 with
// milliseconds in UTC, at the edges of days, months, years and leap years, whatever the
// time zone of the QDateTime given; Qt's own outside the years it writes.

#include <QTest>
#include <QTimeZone>

#include "relayd/iso_time.h"

using relay::relayd::isoTime;

class IsoTimeTest : public QObject {
    Q_OBJECT

private slots:
    void writesWhatQtWrites_data();
    void writesWhatQtWrites();
};

void IsoTimeTest::writesWhatQtWrites_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const auto utc = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); };
    QTest::newRow("the epoch") << utc(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("a day's last millisecond") << utc(86399999) << "1970-01-01T23:59:59.999Z";
    QTest::newRow("a leap day") << QDateTime(QDate(2024, 2, 29), QTime(12, 0, 0, 250), Qt::UTC)
                                << "2024-02-29T12:00:00.250Z";
    QTest::newRow("the day after a leap day")
        << QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0, 1), Qt::UTC) << "2024-03-01T00:00:00.001Z";
    QTest::newRow("no leap day in 2100")
        << QDateTime(QDate(2100, 3, 1), QTime(9, 5, 7, 30), Qt::UTC) << "2100-03-01T09:05:07.030Z";
    QTest::newRow("a year's end") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)
                                  << "2026-12-31T23:59:59.999Z";
    QTest::newRow("another zone, told in UTC")
        << QDateTime(QDate(2027, 1, 1), QTime(0, 30), QTimeZone(-3 * 3600))
        << "2027-01-01T03:30:00.000Z";
    QTest::newRow("the last year written") << utc(253402300799999) << "9999-12-31T23:59:59.999Z";
    QTest::newRow("before the epoch, Qt's") << utc(-1) << "1969-12-31T23:59:59.999Z";
    QTest::newRow("after 9999, Qt's")
        << utc(253402300800000) << utc(253402300800000).toString(Qt::ISODateWithMs);
    QTest::newRow("invalid, Qt's") << QDateTime() << QString();
}

void IsoTimeTest::writesWhatQtWrites() {
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(isoTime(time), text);
    QCOMPARE(isoTime(time), time.toUTC().toString(Qt::ISODateWithMs));
}

QTEST_GUILESS_MAIN(IsoTimeTest)
#include "relayd_iso_time_test.moc"
