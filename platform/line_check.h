#pragma once
// Some devices accept a line setting and quietly keep another (a pseudo-terminal on recent
// kernels always runs 8 data bits without parity, though it keeps PARODD and CMSPAR as
// stored bits; termios has no 1.5 stop bits). After the settings are applied, the device's
// own state is read back so that the port never runs with a value the operator did not
// choose.

#include <QSerialPort>

namespace relay::platform {

// Sets the tty's parity bits to exactly the chosen parity. QSerialPort changes only the
// bits its choice needs: from odd to none it drops PARENB and leaves PARODD, from space to
// even it leaves CMSPAR (space parity, not even), and a tty left in any parity by another
// program keeps such bits. Called after the parity has been applied.
void settleParity(QSerialPort& serial, QSerialPort::Parity parity);

struct LineFraming {
    QSerialPort::DataBits dataBits;
    QSerialPort::Parity parity;
    QSerialPort::StopBits stopBits;
};

// Which of the chosen settings the open device does not hold (the first found of data bits,
// parity, stop bits); None when it holds them all, or when the system gives no way to
// tell. Parity is judged by what the bits mean: without PARENB there is no parity, whatever
// PARODD and CMSPAR say.
enum class UnheldSetting { None, DataBits, Parity, StopBits };
UnheldSetting settingNotHeld(QSerialPort& serial, const LineFraming& chosen);

}  // namespace relay::platform
