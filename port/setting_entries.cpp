/*
 * Builds the texts that the port-setting boxes list and turns a chosen text back into a port
 * number, a number of data bits, a stop-bits value or a parity. Each lookup searches the same list
 * or table that the entries come from, so the two cannot drift apart. The initial rate, data bits,
 * stop bits and parity are separate literals, and each must stay equal to an entry of its list.
 */
#include "port/setting_entries.h"

#include <array>

#include "port/device_name.h"

namespace relay::port {
namespace {

// The empty entry follows these, so the port list has 26 entries.
constexpr int kNamedPorts = 25;

constexpr int kFewestDataBits = 4;
constexpr int kMostDataBits = 8;

struct StopBitsEntry {
    const char* text;
    StopBits stopBits;
};
const std::array<StopBitsEntry, 3> kStopBits = {{
    {"1", StopBits::One},
    {"1,5", StopBits::OneAndHalf},
    {"2", StopBits::Two},
}};

struct ParityEntry {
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

// Works for any table whose rows have a UTF-8 `text`; the order of the rows is the order in the
// box.
template <typename Table>
QStringList textsOf(const Table& table) {
    QStringList texts;
    for (const auto& entry : table) {
        texts << QString::fromUtf8(entry.text);
    }
    return texts;
}

}  // namespace

QStringList portEntries() {
    QStringList entries;
    for (int n = 1; n <= kNamedPorts; ++n) {
        entries << portLabel(n);
    }
    entries << QString();
    return entries;
}

// The position gives the number: "Com 7" at index 6 is port 7. An empty text is found at index 25
// and gives port 26, so a caller must not take it for a missing choice.
std::optional<int> portFromEntry(const QString& text) {
    const qsizetype entry = portEntries().indexOf(text);
    if (entry < 0) {
        return std::nullopt;
    }
    return static_cast<int>(entry) + 1;
}

QStringList rateEntries() {
    return {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
}

QString initialRate() {
    return QStringLiteral("9600");
}

QStringList dataBitsEntries() {
    QStringList entries;
    for (int bits = kFewestDataBits; bits <= kMostDataBits; ++bits) {
        entries << QString::number(bits);
    }
    return entries;
}

QString initialDataBits() {
    return QStringLiteral("8");
}

// Entries rise by one from the fewest bits, so the index is the offset: "7" at index 3 gives 4 + 3
// = 7.
std::optional<int> dataBitsFromEntry(const QString& text) {
    const qsizetype entry = dataBitsEntries().indexOf(text);
    if (entry < 0) {
        return std::nullopt;
    }
    return kFewestDataBits + static_cast<int>(entry);
}

QStringList stopBitsEntries() {
    return textsOf(kStopBits);
}

QString initialStopBits() {
    return QStringLiteral("1");
}

// The text must match exactly, with the decimal comma: "1,5" is found and "1.5" gives nothing.
std::optional<StopBits> stopBitsFromEntry(const QString& text) {
    for (const StopBitsEntry& entry : kStopBits) {
        if (text == QString::fromUtf8(entry.text)) {
            return entry.stopBits;
        }
    }
    return std::nullopt;
}

QStringList parityEntries() {
    return textsOf(kParities);
}

QString initialParity() {
    return QStringLiteral("Nenhuma");
}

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

}  // namespace relay::port
