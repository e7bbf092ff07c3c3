#pragma once
// How this system writes its serial devices, for the texts that show the operator one
// (relayctl's --help and its examples): Windows names each port COM<n>, and "Com N" always
// opens COM<N>; elsewhere a device is a path, and "Com N" opens /dev/ttyS<N-1> unless the
// environment names another device (platform/device_name.h). Both spellings exist on every
// system, so that either text can be checked anywhere; deviceSpelling() is this system's.

#include <QString>

namespace relay::platform {

struct DeviceSpelling {
    bool paths;               // devices are paths (else names such as COM3)
    QString example;          // the usual device: "/dev/ttyUSB0", "COM3"
    QString otherExample;     // another way to write one: "/dev/serial/by-id/...", "\\.\COM12"
    QString forPortNumber;    // what "Com N" opens, N written as <N>: "/dev/ttyS<N-1>"
    bool environmentChooses;  // RELAY_PANEL_COM<N> may name the device of "Com N"
};

DeviceSpelling unixDeviceSpelling();
DeviceSpelling windowsDeviceSpelling();
DeviceSpelling deviceSpelling();

}  // namespace relay::platform
