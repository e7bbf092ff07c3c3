/*
 * Turns epoch milliseconds into the local times written before a traffic line. panelTimes and
 * panelTimesLength describe one layout twice, one building it and one counting it, so a change to
 * the prefix must be made in both.
 */
#include "ui/traffic_line_text.h"

#include <QDateTime>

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

QString timeOfDay(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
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
