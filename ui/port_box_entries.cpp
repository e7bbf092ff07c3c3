/*
 * Builds the texts the boxes list and names the one each opens with. The parity table works both
 * ways: its texts fill the list, and the same texts lead back to a Parity, so the two cannot drift
 * apart.
 */
#include "ui/port_box_entries.h"

#include <array>

#include "platform/device_name.h"
#include "port/setting_names.h"

namespace relay::ui {
namespace {

using port::Parity;

struct ParityEntry {
    // UTF-8 bytes, since two of the names are not ASCII; decode with fromUtf8 both to list and to
    // compare.
    const char* text;
    Parity parity;
};
// In the order the box lists them.
const std::array<ParityEntry, 5> kParities = {{
    {"Par", Parity::Even},
    {"Marca", Parity::Mark},
    {"Nenhuma", Parity::None},
    {"Ímpar", Parity::Odd},
    {"Espaço", Parity::Space},
}};

}  // namespace

QStringList portEntries() {
    QStringList entries;
    for (int n = 1; n < platform::kPortNumbers; ++n) {
        entries << port::portLabel(n);
    }
    // Lands at index 25, so that position plus one still gives the port number, 26.
    entries << QString();
    return entries;
}

QStringList rateEntries() {
    return {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
}

QString initialRate() {
    return QStringLiteral("9600");
}

QString initialDataBits() {
    return QStringLiteral("8");
}

QString initialStopBits() {
    return QStringLiteral("1");
}

QStringList parityEntries() {
    QStringList texts;
    for (const ParityEntry& entry : kParities) {
        texts << QString::fromUtf8(entry.text);
    }
    return texts;
}

QString initialParity() {
    // Has to equal a text of kParities, because the box finds its opening entry by text.
    return QStringLiteral("Nenhuma");
}

// The match is exact: "Par" gives Even, while "par" or an empty text gives nullopt.
std::optional<Parity> parityFromEntry(const QString& text) {
    for (const ParityEntry& entry : kParities) {
        if (text == QString::fromUtf8(entry.text)) {
            return entry.parity;
        }
    }
    return std::nullopt;
}

QStringList flowEntries() {
    return {initialFlow()};
}

QString initialFlow() {
    return QStringLiteral("Nenhum");
}

}  // namespace relay::ui
