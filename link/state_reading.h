#pragma once
// What a state reply says, for every front end that must tell a reading from anything else.
// The board answers a state query with the relay and its state, "2;1;\r" for relay 2 on;
// the third byte is the reading, "1" on and "0" off. Any other reply ("ERRO\r", an empty
// reply after silence, one too short to hold a third byte, a third byte of anything else)
// is no reading: a refused or garbled query must never pass for a confirmed "off".
//
// The window shows its states by its own rule (relayIsOn in command_set.h: anything but
// "1" is off); scripts and the service use this one.

#include <QByteArray>
#include <optional>

namespace relay::link {

// On (true), off (false), or no reading (nullopt).
std::optional<bool> stateReading(const QByteArray& stateReply);

}  // namespace relay::link
