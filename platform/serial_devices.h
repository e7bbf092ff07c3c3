#pragma once
// The serial devices this machine offers, for listing to the operator (relayctl
// --list-ports, the port box of the window): each device's path, its stable name under
// /dev/serial/by-id (which survives replugging a USB adapter; empty when there is none) and
// the system's description of it.
//
// A device is listed when the system lists it as a serial port, or when a link in the by-id
// folder leads to it: the system's tools make those links for serial devices only, and a
// device the system does not list by itself is still reached through its link. A link that
// leads nowhere, or to a plain file or a folder, is no device. The folder is a parameter,
// so a test can list a folder of its own.

#include <QList>
#include <QString>

namespace relay::platform {

struct SerialDevice {
    QString path;         // /dev/ttyUSB0; on Windows COM3
    QString byIdName;     // /dev/serial/by-id/usb-...-if00-port0, or empty
    QString description;  // the maker's product text, or empty; on Windows the friendly
                          // name, "USB Serial Port (COM3)"

    // How the device is named to the operator and opened: its by-id name when it has one
    // (the same adapter keeps it whatever USB socket it is in), else its path.
    QString name() const { return byIdName.isEmpty() ? path : byIdName; }
};

inline const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");

// Sorted by path.
QList<SerialDevice> serialDevices(const QString& byIdFolder = kByIdFolder);

}  // namespace relay::platform
