#pragma once
// How many received bytes an open serial port's device holds that have not been read yet,
// asked of the system without waiting and without touching the port's own state: on Unix
// the tty's input queue (FIONREAD). None where the system gives no way to tell (Windows,
// the portable seams) or when the asking fails (the device gone): the caller then reads as
// it would have without asking.
//
// A caller that looks for bytes often and mostly finds none asks this first: Qt's serial
// port, asked to wait for bytes that are not there, reports a time-out as an error of the
// port, posted through the event loop each time.

#include <QtGlobal>
#include <optional>

class QSerialPort;

namespace relay::platform {

std::optional<qint64> bytesWaiting(QSerialPort& serial);

}  // namespace relay::platform
