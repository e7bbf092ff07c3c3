#pragma once
// Which device a port number opens, and which numbers open a device this machine has.
// - Windows: "COM<n>".
// - Elsewhere: the device named by the environment variable RELAY_PANEL_COM<n> when it is
//   set and not empty (RELAY_PANEL_COM7=/dev/ttyUSB0), else /dev/ttyS<n-1> (COM1 is the
//   first serial port, /dev/ttyS0).
// Port number 0 (no port chosen) names no device: the result is empty.

#include <QList>
#include <QString>

namespace relay::platform {

QString deviceForPort(int portNumber);

// The port numbers a device can be chosen by: 1 to 26 ("Com 1" to "Com 26").
inline constexpr int kPortNumbers = 26;

struct PortMapping {
    int portNumber;            // N of "Com N"
    QString device;            // what it opens
    bool chosenByEnvironment;  // RELAY_PANEL_COM<N> names the device
    bool present;              // the system lists it as a serial port (or, named by the
                               // environment, it exists)
};

// Every "Com N" of the port box (1 to 26) that opens a device that is present, or whose
// device the environment names.
QList<PortMapping> portMappings();

}  // namespace relay::platform
