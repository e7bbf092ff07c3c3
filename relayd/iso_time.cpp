/*
 * Splits a time's milliseconds since the epoch into a calendar date and a time of day, then writes
 * both into a fixed buffer; times outside its range go to Qt.
 */
#include "relayd/iso_time.h"

#include <array>
#include <chrono>

namespace relay::relayd {
namespace {

// 10000-01-01T00:00:00Z, in milliseconds since the epoch.
constexpr qint64 kYear10000Ms = 253402300800000;

// Fills from the last digit back, so short values get leading zeros: 7 in 3 digits gives "007".
char* putDigits(char* at, qint64 value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

char* put(char* at, char c) {
    *at = c;
    return at + 1;
}

}  // namespace

QString isoTime(const QDateTime& time) {
    // An invalid time becomes -1 and so takes Qt's path below.
    const qint64 ms = time.isValid() ? time.toMSecsSinceEpoch() : -1;
    if (ms < 0 || ms >= kYear10000Ms) {
        return time.toUTC().toString(Qt::ISODateWithMs);
    }
    using namespace std::chrono;
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day date(day);
    // For 90061001 ms the day starts at 86400000, leaving 3661001, written as 01:01:01.001.
    const qint64 inDay = ms - duration_cast<milliseconds>(day.time_since_epoch()).count();
    // Exactly the 24 characters written, with no terminating null, hence the explicit length
    // below.
    std::array<char, 24> text{};
    char* at = putDigits(text.data(), int(date.year()), 4);
    at = putDigits(put(at, '-'), unsigned(date.month()), 2);
    at = putDigits(put(at, '-'), unsigned(date.day()), 2);
    at = putDigits(put(at, 'T'), inDay / 3600000, 2);
    at = putDigits(put(at, ':'), inDay / 60000 % 60, 2);
    at = putDigits(put(at, ':'), inDay / 1000 % 60, 2);
    at = putDigits(put(at, '.'), inDay % 1000, 3);
    put(at, 'Z');
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace relay::relayd
