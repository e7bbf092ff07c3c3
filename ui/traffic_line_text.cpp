#include "ui/traffic_line_text.h"

#include <QDateTime>
#include <limits>

namespace relay::ui {
namespace {

constexpr qsizetype kTimeOfDayLength = 12;  // hh:mm:ss.mmm

// Zero counts as one digit, and 103 takes two divisions to give 3. A minus sign is not counted.
qsizetype digitCount(qint32 value) {
    qsizetype digits = 1;
    for (; value >= 10; value /= 10) {
        ++digits;
    }
    return digits;
}

}  // namespace

// The local clock's offset from UTC changes only at a whole minute (in every zone since
// 1972), so a moment's seconds and milliseconds read the same in local time as in UTC: one
// conversion to local time, which costs tens of microseconds, gives the hour and minute of
// a whole minute of calls. A state label's tooltip takes one between a reply and the next
// command. The zone is read again at the next minute.
QString timeOfDay(qint64 msSinceEpoch) {
    constexpr qint64 kMinuteMs = 60'000;
    thread_local qint64 cachedMinute = std::numeric_limits<qint64>::min();
    thread_local QString hourAndMinute;  // "14:03:"
    const qint64 minute =
        msSinceEpoch / kMinuteMs - (msSinceEpoch % kMinuteMs < 0 ? 1 : 0);  // rounded down
    if (minute != cachedMinute) {
        hourAndMinute =
            QDateTime::fromMSecsSinceEpoch(minute * kMinuteMs).toString(QStringLiteral("HH:mm:"));
        cachedMinute = minute;
    }
    const int inMinute = int(msSinceEpoch - minute * kMinuteMs);
    const int seconds = inMinute / 1000;
    const int ms = inMinute % 1000;
    const char rest[] = {char('0' + seconds / 10), char('0' + seconds % 10), '.',
                         char('0' + ms / 100),     char('0' + ms / 10 % 10), char('0' + ms % 10)};
    return hourAndMinute + QLatin1String(rest, sizeof rest);
}

QString panelTimes(const LineTimes& times) {
    QString text = timeOfDay(times.loggedAtMs) + u' ';
    if (times.replyTookMs != LoggedLine::kNoReply) {
        text += QStringLiteral("+%1 ms ").arg(times.replyTookMs);
    }
    return text;
}

qsizetype panelTimesLength(const LineTimes& times) {
    const qsizetype timeOfDay = kTimeOfDayLength + 1;
    if (times.replyTookMs == LoggedLine::kNoReply) {
        return timeOfDay;
    }
    // The 1 is the plus sign and the 4 is " ms ": for "14:03:07.226 +103 ms " that makes 13 + 1 +
    // 3 + 4 = 21.
    return timeOfDay + 1 + digitCount(times.replyTookMs) + 4;
}

QString isoTime(qint64 msSinceEpoch) {
    // With the offset written out, so the file says which moment it was wherever it is read.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QString savedLine(const LineTimes& times, const QString& readableLine) {
    return isoTime(times.loggedAtMs) + u' ' + readableLine;
}

}  // namespace relay::ui
