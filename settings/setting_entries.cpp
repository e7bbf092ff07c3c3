/*
 * Turns the texts of the port, data-bits and stop-bits entries into values by exact comparison,
 * with an empty optional for a text that is no entry. The data-bits and stop-bits lists come from
 * the same constants and table as their lookups, so the two stay in step.
 */
#include "settings/setting_entries.h"

#include <array>

#include "platform/device_name.h"
#include "port/setting_names.h"

namespace relay::settings {
namespace {

using port::StopBits;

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

}  // namespace

// The last number has no label, so the loop stops one short of it.
std::optional<int> portFromEntry(const QString& text) {
    if (text.isEmpty()) {
        return platform::kPortNumbers;
    }
    for (int n = 1; n < platform::kPortNumbers; ++n) {
        if (text == port::portLabel(n)) {
            return n;
        }
    }
    return std::nullopt;
}

QStringList dataBitsEntries() {
    QStringList entries;
    for (int bits = kFewestDataBits; bits <= kMostDataBits; ++bits) {
        entries << QString::number(bits);
    }
    return entries;
}

std::optional<int> dataBitsFromEntry(const QString& text) {
    const qsizetype entry = dataBitsEntries().indexOf(text);
    if (entry < 0) {
        return std::nullopt;
    }
    // The list rises by one from 4, so position plus 4 is the value: "7" stands at index 3 and
    // gives 7.
    return kFewestDataBits + static_cast<int>(entry);
}

QStringList stopBitsEntries() {
    QStringList texts;
    for (const StopBitsEntry& entry : kStopBits) {
        texts << QString::fromUtf8(entry.text);
    }
    return texts;
}

std::optional<StopBits> stopBitsFromEntry(const QString& text) {
    for (const StopBitsEntry& entry : kStopBits) {
        if (text == QString::fromUtf8(entry.text)) {
            return entry.stopBits;
        }
    }
    return std::nullopt;
}

}  // namespace relay::settings
