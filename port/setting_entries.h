#pragma once
// The entries the port-setting boxes offer, their initial choices, and what each entry
// means. The window lists exactly these texts; the command line reads its own spellings
// through the same tables, so both turn a choice into the same port parameter.
//
// A text names an entry only when it equals the entry's text exactly. A lookup gives
// nothing for a text that is no entry; what that means is the caller's rule (the window
// leaves the parameter as it was).

#include <QString>
#include <QStringList>
#include <optional>

#include "port/port_settings.h"

namespace relay::port {

// "Com 1" to "Com 25", then one empty entry that stands for port 26.
QStringList portEntries();
inline constexpr int kInitialPort = 7;
// The port number of an entry (1 to 26), or nothing.
std::optional<int> portFromEntry(const QString& text);

QStringList rateEntries();  // "1200" ... "115200"
QString initialRate();      // "9600"

QStringList dataBitsEntries();  // "4" ... "8"
QString initialDataBits();      // "8"
std::optional<int> dataBitsFromEntry(const QString& text);

QStringList stopBitsEntries();  // "1", "1,5", "2"
QString initialStopBits();      // "1"
std::optional<StopBits> stopBitsFromEntry(const QString& text);

QStringList parityEntries();  // "Par", "Marca", "Nenhuma", "Ímpar", "Espaço"
QString initialParity();      // "Nenhuma"
std::optional<Parity> parityFromEntry(const QString& text);

QStringList flowEntries();  // "Nenhum": the port never uses flow control
QString initialFlow();

}  // namespace relay::port
