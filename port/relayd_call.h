#pragma once
// The call of relayd's API that makes each board command, for every client that sends its
// commands through relayd (the window's seat, relayctl --server): a POST to
// /api/boards/NAME/ + path, with a JSON body (empty when the command takes none). relayd
// turns the call back into the same command lines a port would get.
//
//   switch-on      relays/N/on {"ms": 500}; relays/all/on (all seven take no timing)
//   switch-off     relays/N/off, relays/all/off
//   state query    relays/N/read: that relay's state alone
//   "Estado"       read: the seven state queries
//   power-up       power-up {"mode": "last" | "on" | "off"}
//
// Relay codes are the panel's (link/command_set.h): 1 to 7, or 8 (link::kAllRelays) for all.
//
// A board's name is 1 to 64 of the letters A-Z and a-z, the digits, "-" and "_": relayd's
// file takes no other, and such a name stands in a URL's path and in an MQTT topic as it is
// written (no ".." that a path would lose, nothing to escape).

#include <QJsonObject>
#include <QString>

#include "link/power_up_mode.h"

namespace relay::port {

struct RelaydCall {
    QString path;  // after /api/boards/NAME/: "relays/2/on", "read"
    QJsonObject body;
};

// `ms` is the relay's timing in milliseconds (link/timing_ms.h); the all-relays code takes
// none and ignores it.
RelaydCall switchOnCall(int relayCode, int ms = 0);
RelaydCall switchOffCall(int relayCode);
RelaydCall stateQueryCall(int relay);
RelaydCall readCall();
RelaydCall powerUpCall(link::PowerUpMode mode);

bool isBoardName(const QString& name);

}  // namespace relay::port
