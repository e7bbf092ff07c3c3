#pragma once
// Whether the device behind an open port is gone after Qt's serial port reported `error`
// (a QSerialPort::SerialPortError). Neither of Qt's words can be taken as it stands: a
// read on a hung-up tty (a pseudo-terminal whose other end closed, a USB adapter pulled
// out) finds the end of the file and reaches QSerialPort as a plain ReadError, a write to
// it as a ResourceError; and a read that merely found nothing (EAGAIN: another reader of
// the same tty was inside the tty's read, or took the bytes first) is a ResourceError too,
// and meets that reader again as often as it is retried.
//
// On Unix the tty itself is asked: only a hang-up (POLLHUP, POLLERR) means the device is
// gone. On Windows the COM port is asked for its modem status, and only a refusal other
// than "not supported" means it is gone (Qt reports a pulled adapter, and a hung-up line
// under wine, as an unknown error, so any error but a time-out is a candidate there).
// Elsewhere (and with the portable seams) the device is asked for its modem lines
// (QSerialPort::pinoutSignals(), a control request that no other reader competes for): a
// device that is gone refuses it as a resource missing (EIO on Unix; a removed device on
// Windows), one that is there answers, or says it has no such lines (a pseudo-terminal).
// No signal of the port is emitted meanwhile. Afterwards the port's error is the refusal,
// in the system's words, when the device is gone, and cleared when it is not.

class QSerialPort;

namespace relay::platform {

bool deviceGone(QSerialPort& serial, int error);

}  // namespace relay::platform
