#pragma once
// transactWaiting() runs one command on the exchange and waits for its end in a nested
// event loop, serving every event meanwhile: the command with its reply and times, or
// link::Error with the run's failure, or link::ShutDown when the exchange was shut down.
// For tests and measuring programs that drive the board one step at a time.

#include <QByteArray>

#include "link/exchange.h"

namespace relay::testing {

link::Transaction transactWaiting(link::Exchange& exchange, const QByteArray& command);

}  // namespace relay::testing
