#pragma once
// Which device a port number opens.
// - Windows: "COM<n>".
// - Elsewhere: the device named by the environment variable RELAY_PANEL_COM<n> when it is
//   set and not empty (RELAY_PANEL_COM7=/dev/ttyUSB0), else /dev/ttyS<n-1> (COM1 is the
//   first serial port, /dev/ttyS0).
// Port number 0 (no port chosen) names no device: the result is empty.

#include <QString>

namespace relay::port {

QString deviceForPort(int portNumber);

// How a port is named to the operator: "Com 7", or the device path itself.
QString portLabel(int portNumber);

}  // namespace relay::port
