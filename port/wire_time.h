#pragma once
// How long bytes take to cross the line once the driver has them. Each character is framed
// as one start bit, its data bits, a parity bit unless there is no parity, and its stop
// bits (one and a half counts as such); the line carries `baudRate` bits a second. The time
// is rounded up to the next microsecond, so that a wait counted from it never ends before
// the last stop bit. A rate that is not positive gives zero (such a port never opens).

#include <QtGlobal>
#include <chrono>

#include "port/port_settings.h"

namespace relay::port {

std::chrono::microseconds wireTime(const PortSettings& settings, qsizetype bytes);

}  // namespace relay::port
