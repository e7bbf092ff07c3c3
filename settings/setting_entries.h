#pragma once
// What the texts of the port-setting boxes mean, for the window and the command line alike:
// the window reads its boxes' texts through these rules, and relayctl reads its own
// spellings through the same ones, so both turn a choice into the same port parameter. The
// texts the boxes list are the window's own (ui/port_box_entries.h).
//
// A text names an entry only when it equals the entry's text exactly. A lookup gives
// nothing for a text that is no entry; what that means is the caller's rule (the window
// leaves the parameter as it was).

#include <QString>
#include <QStringList>
#include <optional>

#include "port/port_settings.h"

namespace relay::settings {

// The port chosen when nothing else is: "Com 7", in the window and for relayctl.
inline constexpr int kInitialPort = 7;
// "Com 1" to "Com 25" (port/setting_names.h names them), or the empty text, which stands
// for the last port number, 26: the port number of an entry, or nothing.
std::optional<int> portFromEntry(const QString& text);

QStringList dataBitsEntries();  // "4" ... "8"
std::optional<int> dataBitsFromEntry(const QString& text);

QStringList stopBitsEntries();  // "1", "1,5", "2"
std::optional<port::StopBits> stopBitsFromEntry(const QString& text);

}  // namespace relay::settings
