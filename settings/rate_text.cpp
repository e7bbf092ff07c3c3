/*
 * Turns a typed rate into an int by checks that run from the broadest mistake to the narrowest,
 * the first that fails giving the reason. readRate hands that reason back in its result;
 * rateFromText raises it as link::Error, quoting the text untrimmed.
 */
#include "settings/rate_text.h"

#include <limits>

#include "link/error.h"
#include "settings/text_refusals.h"

namespace relay::settings {
namespace {

[[noreturn]] void refuse(const QString& text, const QString& reason) {
    throw link::Error(refusalOf(TypedText::Rate, text, reason));
}

// ASCII digits only: QChar::isDigit would let other scripts' digits through.
bool isWholeNumber(const QString& text) {
    // One leading sign is skipped; a sign with no digit after it is refused.
    const qsizetype first = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (first == text.size()) {
        return false;
    }
    for (qsizetype i = first; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
    }
    return true;
}

}  // namespace

RateReading readRate(const QString& text) {
    const QString number = text.trimmed();
    if (number.isEmpty()) {
        return {0, QStringLiteral("o campo está vazio")};
    }
    if (!isWholeNumber(number)) {
        return {0, QStringLiteral("não é um número inteiro")};
    }
    if (number.startsWith(u'-')) {
        return {0, QStringLiteral("a taxa precisa ser maior que zero")};
    }
    bool fits = false;
    // Two limits: a text past 64 bits clears `fits`, while 2147483648 fits a qlonglong but not the
    // int returned, so both count as too large.
    const qlonglong value = number.toLongLong(&fits, 10);
    if (!fits || value > std::numeric_limits<int>::max()) {
        return {0, QStringLiteral("o número é grande demais")};
    }
    if (value == 0) {
        return {0, QStringLiteral("a taxa precisa ser maior que zero")};
    }
    return {static_cast<int>(value), {}};
}

int rateFromText(const QString& text) {
    const RateReading reading = readRate(text);
    if (!reading.reason.isEmpty()) {
        refuse(text, reading.reason);
    }
    return reading.rate;
}

}  // namespace relay::settings
