#pragma once
// The serial devices this machine offers, for listing to the operator: each device's path,
// its stable name under /dev/serial/by-id (which survives replugging a USB adapter; empty
// when there is none) and the system's description of it. And which device each "Com N"
// of the port box opens (see device_name.h), so the operator can tell where "Com 7" goes.

#include <QList>
#include <QString>

namespace relay::port {

struct SerialDevice {
    QString path;         // /dev/ttyUSB0
    QString byIdName;     // /dev/serial/by-id/usb-...-if00-port0, or empty
    QString description;  // the maker's product text, or empty
};

// Sorted by path.
QList<SerialDevice> serialDevices();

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

}  // namespace relay::port
