#pragma once
// Whether the device behind an open port may hold received bytes that Qt's serial port has
// not read yet, asked without waiting and without touching the port's state.
//
// A line that takes up what the device holds at once (at the reply timer's tick, before a
// command is sent) asks this first, and only when it may hold bytes lets Qt read them
// (QSerialPort::waitForReadyRead(0)). That wait is costly when nothing came: each time it
// finds nothing it records a time-out as the port's error, with its translated text, and
// emits errorOccurred. On Unix the descriptor is polled: readable, or hung up or failed
// (which the read then reports), gives true. Elsewhere (and with the portable seams) there
// is no such question, and the answer is always true.

class QSerialPort;

namespace relay::platform {

bool mayHoldUnreadBytes(QSerialPort& serial);

}  // namespace relay::platform
