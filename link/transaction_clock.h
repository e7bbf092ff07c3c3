#pragma once
// The clock of a transaction's times (exchange.h: sentNs, framedNs, and the times of the
// lines logged): nanoseconds of the framing core's monotonic clock (framing_core.h) since
// its epoch. A front end that stamps a time of its own among them (a command cut short, a
// command sent through the service) takes it from nowNs(), so that all of them compare.

#include <QtGlobal>

namespace relay::link {

qint64 nowNs();

}  // namespace relay::link
