#pragma once
// What relayctl reads from a state reply. The board answers a state query with the relay
// and its state, "2;1;\r" for relay 2 on; relayctl takes the third byte as the reading, "1"
// on and "0" off. Any other reply ("ERRO\r", an empty reply, one too short to hold a third
// byte) is no reading: a script must be able to tell a confirmed "off" from a refused or
// garbled query. The window keeps its own rule (link::relayIsOn: anything but "1" is off).

#include <QByteArray>
#include <optional>

namespace relay::cli {

// On (true), off (false), or no reading (nullopt).
std::optional<bool> stateReading(const QByteArray& stateReply);

}  // namespace relay::cli
