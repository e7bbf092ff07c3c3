#pragma once
// The entries the window's port-setting boxes list, and the choices they open with. What a
// box's text means is read through the rules of settings/setting_entries.h (shared with
// relayctl), except the parity names, which only these boxes show.

#include <QString>
#include <QStringList>
#include <optional>

#include "port/port_settings.h"

namespace relay::ui {

// "Com 1" to "Com 25", then one empty entry that stands for port 26.
QStringList portEntries();

QStringList rateEntries();  // "1200" ... "115200"
QString initialRate();      // "9600"

QString initialDataBits();  // "8", of settings::dataBitsEntries()
QString initialStopBits();  // "1", of settings::stopBitsEntries()

QStringList parityEntries();  // "Par", "Marca", "Nenhuma", "Ímpar", "Espaço"
QString initialParity();      // "Nenhuma"
std::optional<port::Parity> parityFromEntry(const QString& text);

QStringList flowEntries();  // "Nenhum": the port never uses flow control
QString initialFlow();

}  // namespace relay::ui
