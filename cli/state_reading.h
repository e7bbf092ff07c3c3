#pragma once
// What relayctl reads from a state reply: the rule every front end but the window shares
// (link/state_reading.h). Only a third byte of "1" (on) or "0" (off) is a reading; a script
// must be able to tell a confirmed "off" from a refused or garbled query.

#include "link/state_reading.h"

namespace relay::cli {

using link::stateReading;

}  // namespace relay::cli
