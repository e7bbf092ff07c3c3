#pragma once
// Some devices accept a line setting and quietly keep another (a pseudo-terminal on recent
// kernels always runs 8 data bits without parity, though it keeps PARODD and CMSPAR as
// stored bits; termios has no 1.5 stop bits). After the
// settings are applied, the device's own state is read back so that the port never runs
// with a value the operator did not choose.

#include <QString>

class QSerialPort;

#include "port/port_settings.h"

namespace relay::port {

// Sets the tty's parity bits to exactly the chosen parity. QSerialPort changes only the
// bits its choice needs: from odd to none it drops PARENB and leaves PARODD, from space to
// even it leaves CMSPAR (space parity, not even), and a tty left in any parity by another
// program keeps such bits. Called after the parity has been applied.
void settleParity(QSerialPort& serial, Parity parity);

// Which chosen setting the open device does not hold, named for a message; empty when it
// holds them all (or when the system gives no way to tell). Parity is judged by what the
// bits mean: without PARENB there is no parity, whatever PARODD and CMSPAR say.
QString settingNotHeld(QSerialPort& serial, const PortSettings& chosen);

}  // namespace relay::port
