#pragma once
// Whether the device behind an open port is gone after Qt's serial port reported `error`
// (a QSerialPort::SerialPortError). On a tty only a hang-up (POLLHUP, POLLERR) says so: a
// read that fails on a hung-up tty (a pseudo-terminal whose other end closed, a USB
// adapter pulled out) can reach QSerialPort as a plain ReadError, and a read that merely
// found nothing (EAGAIN, another reader of the same tty took the bytes) as a
// ResourceError. Elsewhere (and with the portable seams) Qt's ResourceError is taken at its
// word: there a read that finds nothing is no error.

#include <QtGlobal>

namespace relay::port {

bool deviceGone(qintptr handle, int error);

}  // namespace relay::port
