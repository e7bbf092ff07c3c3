/*
 * Turns a command line into a reply and a change of the relays, and ends timings against a time
 * the caller passes in. handleLine parses the line and hands the command to the matching apply
 * overload, which edits the relays or the mode and words the outcome. It does not end timings that
 * have run out: until endTimings is called, a query still reports such a relay as on.
 */
#include "tools/board-sim/board_state.h"

#include "link/power_up_mode.h"

namespace relay::sim {
namespace {

QString relayChange(int relay, const QString& what) {
    return link::relayCaption(relay) + QStringLiteral(": ") + what;
}

Outcome ok(const QString& change) {
    return {kOkReply, {change}};
}

}  // namespace

Outcome Board::handleLine(QByteArrayView line, TimePoint now) {
    const auto command = parseCommandLine(line);
    if (!command) {
        return {kErrorReply, {}};
    }
    // The overload is chosen by the command's type, so a new BoardCommand alternative without an
    // apply does not compile.
    return std::visit([this, now](const auto& known) { return apply(known, now); }, *command);
}

QStringList Board::endTimings(TimePoint now) {
    QStringList changes;
    for (auto relay = firstTimingEnd(); relay && *relayAt(*relay).offAt <= now;
         relay = firstTimingEnd()) {
        Relay& ending = relayAt(*relay);
        ending.on = false;
        // Clearing offAt lets the loop move on; otherwise firstTimingEnd would find this relay
        // again forever.
        ending.offAt.reset();
        changes << relayChange(
            *relay,
            QStringLiteral("desligado (fim da temporização de %1 ms)").arg(ending.timing.count()));
    }
    return changes;
}

std::optional<TimePoint> Board::nextTimingEnd() const {
    if (const auto relay = firstTimingEnd()) {
        return relayAt(*relay).offAt;
    }
    return std::nullopt;
}

std::optional<int> Board::firstTimingEnd() const {
    std::optional<int> first;
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        const auto& offAt = relayAt(relay).offAt;
        // The strict comparison gives ties to the lower number: with ends 3 at 300 and 2 and 5 at
        // 500, the order is 3, 2, 5.
        if (offAt && (!first || *offAt < *relayAt(*first).offAt)) {
            first = relay;
        }
    }
    return first;
}

Outcome Board::apply(const SetPowerUpMode& command, TimePoint) {
    powerUpMode_ = command.mode;
    return ok(QStringLiteral("Modo de energização: %1").arg(link::powerUpCaption(command.mode)));
}

Outcome Board::apply(const QueryRelay& command, TimePoint) {
    // The state stands at the third byte: "n;S;".
    const char state = isOn(command.relay) ? '1' : '0';
    return {QByteArray::number(command.relay) + ';' + state + ";\r", {}};
}

Outcome Board::apply(const SwitchOn& command, TimePoint now) {
    Relay& relay = relayAt(command.relay);
    relay.on = true;
    relay.timing = command.timing;
    if (command.timing.count() == 0) {
        // Drops an earlier timing, which would otherwise still turn the latched relay off.
        relay.offAt.reset();
        return ok(relayChange(command.relay, QStringLiteral("ligado")));
    }
    // Counts from this command: 500 ms ordered at 1000 and again at 1200 ends at 1700.
    relay.offAt = now + command.timing;
    return ok(
        relayChange(command.relay, QStringLiteral("ligado por %1 ms").arg(command.timing.count())));
}

Outcome Board::apply(const SwitchOff& command, TimePoint) {
    Relay& relay = relayAt(command.relay);
    relay.on = false;
    relay.offAt.reset();
    return ok(relayChange(command.relay, QStringLiteral("desligado")));
}

Outcome Board::apply(const SwitchAllOn&, TimePoint) {
    setAll(true);
    return ok(QStringLiteral("Todos os relés: ligados"));
}

Outcome Board::apply(const SwitchAllOff&, TimePoint) {
    setAll(false);
    return ok(QStringLiteral("Todos os relés: desligados"));
}

void Board::setAll(bool on) {
    for (Relay& relay : relays_) {
        relay.on = on;
        // timing keeps its old value, which is read only while offAt is set.
        relay.offAt.reset();
    }
}

}  // namespace relay::sim
