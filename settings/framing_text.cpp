/*
 * Reads a framing by position: the first character is the data bits, the second the parity and all
 * the rest the stop bits. The first part that is wrong throws, so a Framing comes back only when
 * all three are good. "8O1.5" gives 8, Parity::Odd and the stop bits entry "1,5".
 */
#include "settings/framing_text.h"

#include <array>
#include <optional>

#include "link/error.h"
#include "settings/setting_entries.h"
#include "settings/text_refusals.h"

namespace relay::settings {

using port::kFewestOpenDataBits;
using port::kMostOpenDataBits;
using port::Parity;
namespace {

struct ParityLetter {
    char letter;
    Parity parity;
};
const std::array<ParityLetter, 5> kParityLetters = {{
    {'N', Parity::None},
    {'E', Parity::Even},
    {'O', Parity::Odd},
    {'M', Parity::Mark},
    {'S', Parity::Space},
}};

// Never returns, which is why the callers can use their optional values right after the check.
[[noreturn]] void refuse(const QString& text, const QString& reason) {
    throw link::Error(refusalOf(TypedText::Framing, text, reason));
}

std::optional<Parity> parityFromLetter(QChar letter) {
    for (const ParityLetter& entry : kParityLetters) {
        if (letter.toUpper() == QLatin1Char(entry.letter)) {
            return entry.parity;
        }
    }
    return std::nullopt;
}

}  // namespace

Framing framingFromText(const QString& text) {
    // Also keeps text.at(1) below within the text.
    if (text.size() < 3) {
        refuse(text, QStringLiteral("faltam partes"));
    }
    const auto dataBits = dataBitsFromEntry(text.left(1));
    if (!dataBits || *dataBits < kFewestOpenDataBits || *dataBits > kMostOpenDataBits) {
        refuse(text, QStringLiteral("os bits de dados \"%1\" não servem (use %2 a %3)")
                         .arg(text.left(1))
                         .arg(kFewestOpenDataBits)
                         .arg(kMostOpenDataBits));
    }
    const auto parity = parityFromLetter(text.at(1));
    if (!parity) {
        refuse(
            text,
            QStringLiteral("a paridade \"%1\" não existe (use N, E, O, M ou S)").arg(text.at(1)));
    }
    QString stopText = text.mid(2);
    // The entries are written with a comma; the refusal quotes text.mid(2) instead, so that the
    // user sees what was typed.
    stopText.replace(u'.', u',');
    const auto stopBits = stopBitsFromEntry(stopText);
    if (!stopBits) {
        refuse(text, QStringLiteral("os bits de parada \"%1\" não existem (use 1, 1.5 ou 2)")
                         .arg(text.mid(2)));
    }
    return {*dataBits, *parity, *stopBits};
}

}  // namespace relay::settings
