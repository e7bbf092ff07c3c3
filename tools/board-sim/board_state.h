#pragma once
// The simulated board itself: seven relays, the power-up mode, and the running timings.
// Pure logic, no I/O: a command line goes in, the reply and the changes a person beside the
// board would notice come out, so every rule of the board can be checked without a
// pseudo-terminal.
//
// Timings: a relay switched on with a timing turns itself off when it runs out. Any later
// command that switches that relay (on, off, all on, all off) replaces its timing, as the
// last order given to a relay is the one the board follows; a query leaves it running.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "link/command_set.h"
#include "tools/board-sim/board_command.h"
#include "tools/board-sim/sim_clock.h"

namespace relay::sim {

inline constexpr char kOkReply[] = "OK\r";
inline constexpr char kErrorReply[] = "ERRO\r";

struct Outcome {
    QByteArray reply;     // as it goes on the line, closing CR included
    QStringList changes;  // one line per change, for the person beside the board
};

class Board {
public:
    // An unreadable line gets kErrorReply and leaves the board as it was.
    Outcome handleLine(QByteArrayView line, TimePoint now);

    // Turns off the relays whose timing ran out by `now`, in the order they ran out.
    QStringList endTimings(TimePoint now);
    std::optional<TimePoint> nextTimingEnd() const;

    bool isOn(int relay) const { return relayAt(relay).on; }
    link::PowerUpMode powerUpMode() const { return powerUpMode_; }

private:
    struct Relay {
        bool on = false;
        std::optional<TimePoint> offAt;  // set while a timing runs
        milliseconds timing{0};
    };

    Outcome apply(const SetPowerUpMode& command, TimePoint now);
    Outcome apply(const QueryRelay& command, TimePoint now);
    Outcome apply(const SwitchOn& command, TimePoint now);
    Outcome apply(const SwitchOff& command, TimePoint now);
    Outcome apply(const SwitchAllOn& command, TimePoint now);
    Outcome apply(const SwitchAllOff& command, TimePoint now);
    void setAll(bool on);
    std::optional<int> firstTimingEnd() const;

    Relay& relayAt(int relay) { return relays_.at(relay - 1); }
    const Relay& relayAt(int relay) const { return relays_.at(relay - 1); }

    std::array<Relay, link::kRelayCount> relays_{};
    // The board leaves the factory restoring the last state.
    link::PowerUpMode powerUpMode_ = link::PowerUpMode::RestoreLast;
};

}  // namespace relay::sim
