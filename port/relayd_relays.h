#pragma once
// A board's relays as relayd's API and events list them ("relays": [{"relay": 3, "on": true,
// "name": "Bomba"}, ...]), read the same way by every client of relayd: an entry whose
// number is not 1 to 7 is passed by, "on" stays unknown unless it is true or false, and a
// name is cut to the 40 characters relayd's file allows, so that a relayd of another
// version (or none) can make a client keep no more than that.

#include <QJsonArray>
#include <QString>
#include <array>
#include <optional>

namespace relay::port {

struct RelaydRelay {
    std::optional<bool> on;  // none until read
    QString name;            // empty when the board's file names none
};
using RelaydRelays = std::array<RelaydRelay, 7>;  // relay N at N - 1

RelaydRelays readRelays(const QJsonArray& relays);

}  // namespace relay::port
