#pragma once
// relayctl's --help, in Portuguese like the panel. Its devices and examples are written
// as this system writes them (COM3 on Windows, /dev/ttyUSB0 elsewhere).

#include <QString>

#include "platform/device_spelling.h"

namespace relay::cli {

QString helpText();
// The same for a system that writes its devices so.
QString helpText(const platform::DeviceSpelling& spelling);
// The line that follows every usage error.
QString helpHint();

}  // namespace relay::cli
