/*
 * Holds a timing from JSON or from text to the same range and returns either the number or a
 * reason.
 */
#include "link/timing_ms.h"

#include <cmath>

namespace relay::link {
namespace {

constexpr qsizetype kMostDigits = 7;  // of kMostTimingMs

QString outOfRule() {
    return QStringLiteral("deve ser um número inteiro de 0 a %1").arg(kMostTimingMs);
}

TimingReading refused(const QString& reason) {
    return {std::nullopt, reason};
}

bool asciiDigits(const QString& text) {
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return !text.isEmpty();
}

}  // namespace

TimingReading timingFromJson(const QJsonValue& value) {
    if (value.isUndefined()) {
        return {0, {}};
    }
    const double ms = value.toDouble(-1);
    // The range is tested before the cast below, so the conversion to int cannot overflow; 1.5
    // fails because its floor is 1.
    if (!value.isDouble() || ms != std::floor(ms) || ms < 0 || ms > kMostTimingMs) {
        return refused(outOfRule());
    }
    return {static_cast<int>(ms), {}};
}

TimingReading timingFromText(const QString& text) {
    // The length test matters: toInt() gives 0 for a number too large for int, which would
    // otherwise pass as "stay on".
    if (!asciiDigits(text) || text.size() > kMostDigits || text.toInt() > kMostTimingMs) {
        return refused(outOfRule());
    }
    if (text.size() > 1 && text.startsWith(u'0')) {
        return refused(outOfRule() + QStringLiteral(", sem zeros à esquerda"));
    }
    return {text.toInt(), {}};
}

}  // namespace relay::link
