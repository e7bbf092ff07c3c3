#pragma once
// Some devices accept a line setting and quietly keep another (a pseudo-terminal on recent
// kernels always runs 8 data bits without parity; termios has no 1.5 stop bits). After the
// settings are applied, the device's own state is read back so that the port never runs
// with a value the operator did not choose.

#include <QString>
#include <QtGlobal>

#include "port/port_settings.h"

namespace relay::port {

// Which chosen setting the open device does not hold, named for a message; empty when it
// holds them all (or when the system gives no way to tell).
QString settingNotHeld(qintptr handle, const PortSettings& chosen);

}  // namespace relay::port
