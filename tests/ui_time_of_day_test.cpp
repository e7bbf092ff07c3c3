// The time of day that the traffic log and the state labels' tooltips show: a moment's local
// time to the millisecond, in Lisbon (summer time an hour ahead of UTC, winter time on it),
// at the edges where a minute's hour and minute kept from one call to the next would go wrong:
// the last and the first millisecond of a minute, the hour the clock skips in March and the
// hour it repeats in October, and moments that come out of order (a tooltip of the past after
// a log line of now).

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include "ui/traffic_line_text.h"

namespace {

qint64 utcMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), Qt::UTC)
        .toMSecsSinceEpoch();
}

}  // namespace

class TimeOfDayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the zone is set through TZ, which only a Unix system's own clock reads");
#endif
        if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Lisbon"))) {
            QSKIP("no time zone data for Europe/Lisbon");
        }
        qputenv("TZ", "Europe/Lisbon");
    }

    // The rows run in order, one after the other in the same process.
    void localTimeToTheMillisecond_data() {
        QTest::addColumn<qint64>("moment");
        QTest::addColumn<QString>("shown");
        QTest::newRow("summer") << utcMs(2025, 7, 1, 12, 34, 56, 789) << "13:34:56.789";
        QTest::newRow("same minute, earlier") << utcMs(2025, 7, 1, 12, 34, 0, 0) << "13:34:00.000";
        QTest::newRow("same minute, last ms")
            << utcMs(2025, 7, 1, 12, 34, 59, 999) << "13:34:59.999";
        QTest::newRow("next minute") << utcMs(2025, 7, 1, 12, 35, 0, 0) << "13:35:00.000";
        QTest::newRow("a day before, same minute of the day")
            << utcMs(2025, 6, 30, 12, 35, 0, 1) << "13:35:00.001";
        QTest::newRow("before the clock skips")
            << utcMs(2025, 3, 30, 0, 59, 59, 999) << "00:59:59.999";
        QTest::newRow("after it skips") << utcMs(2025, 3, 30, 1, 0, 0, 0) << "02:00:00.000";
        QTest::newRow("before the hour repeats")
            << utcMs(2025, 10, 26, 0, 59, 59, 999) << "01:59:59.999";
        QTest::newRow("the hour again") << utcMs(2025, 10, 26, 1, 0, 0, 0) << "01:00:00.000";
        QTest::newRow("back to summer") << utcMs(2025, 10, 26, 0, 59, 0, 5) << "01:59:00.005";
        QTest::newRow("winter") << utcMs(2025, 12, 31, 23, 59, 59, 998) << "23:59:59.998";
    }
    void localTimeToTheMillisecond() {
        QFETCH(qint64, moment);
        QFETCH(QString, shown);
        QCOMPARE(relay::ui::timeOfDay(moment), shown);
    }
};

QTEST_GUILESS_MAIN(TimeOfDayTest)
#include "ui_time_of_day_test.moc"
