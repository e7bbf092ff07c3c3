#pragma once
// A board's relays as relayd's API and events list them ("relays": [{"relay": 3, "on": true,
// "name": "Bomba"}, ...]), read the same way by every client of relayd: an entry whose
// number is not 1 to 7 is passed by, "on" stays unknown unless it is true or false, and a
// name is cut to the 40 characters (code points, never half of one) that relayd's file
// allows, so that a relayd of another version (or none) can make a client keep no more.

#include <QJsonArray>
#include <QString>
#include <array>
#include <optional>

#include "link/command_set.h"

namespace relay::port {

inline constexpr int kMostRelayNameChars = 40;  // characters (code points), not bytes

struct RelaydRelay {
    std::optional<bool> on;  // none until read
    QString name;            // empty when the board's file names none
};
using RelaydRelays = std::array<RelaydRelay, link::kRelayCount>;  // relay N at N - 1

RelaydRelays readRelays(const QJsonArray& relays);
// `name`, cut after its first kMostRelayNameChars characters.
QString boundRelayName(const QString& name);

}  // namespace relay::port
