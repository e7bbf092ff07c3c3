#pragma once
// The command lines as the board reads them. A line (its closing CR already taken off) is
// ASCII fields, each followed by ';':
//   "1;1;M;"    power-up state, M = 1 restore last state, 2 all on, 3 all off
//   "2;n;"      query relay n
//   "3;n;L;t;"  relay n on; t a whole number of ms > 0 turns it off again after t ms,
//               t "0" or empty leaves it on
//   "3;0;L;"    all seven on
//   "3;n;D;"    relay n off
//   "3;0;D;"    all seven off
// The board is strict: a relay is a single digit 1 to 7, a field too many or too few, a
// trailing byte after the last ';' or a timing that is not plain digits makes the whole
// line unreadable, and an unreadable line changes nothing.

#include <QByteArrayView>
#include <optional>
#include <variant>

#include "link/command_set.h"
#include "tools/board-sim/sim_clock.h"

namespace relay::sim {

struct SetPowerUpMode {
    link::PowerUpMode mode;
};
struct QueryRelay {
    int relay;
};
struct SwitchOn {
    int relay;
    milliseconds timing;  // zero: latched on
};
struct SwitchOff {
    int relay;
};
struct SwitchAllOn {};
struct SwitchAllOff {};

using BoardCommand =
    std::variant<SetPowerUpMode, QueryRelay, SwitchOn, SwitchOff, SwitchAllOn, SwitchAllOff>;

// The board counts a timing in a signed 32-bit number of milliseconds (about 24 days);
// a longer one does not fit and is refused like any other unreadable timing.
inline constexpr milliseconds kLongestTiming{2147483647};

// The command a line carries, or nothing when the board cannot read the line.
std::optional<BoardCommand> parseCommandLine(QByteArrayView line);

}  // namespace relay::sim
