#pragma once
// How many boards relayd can serve within its limit of open files (descriptors). Running
// out of descriptors is not an error that relayd could report: a timer or a socket that
// cannot get its descriptor fails deep inside the libraries. So the boards are counted
// against the limit before any starts, and those past the room are served as boards down
// for good, with a reason that names the limit (board.h).
//
// What one board holds (measured with /proc/PID/fd on Linux, Qt 6.4, every board on
// relayd's one event loop): its exchange's timer (a timerfd), its port (the device, or the
// socket of a network port) and the device's lock file: 3; one more is kept for the moment
// of an opening, when the device's lock and name lookups hold one more.
// A board's MQTT link (mqtt_bridge.h) holds the broker's socket and the library's pair of
// sockets that wake its loop: 3, and one more for the moment of connecting.
// relayd itself, with no board: standard input, output and error, the event loop's epoll
// set and its wake-up (platform/event_dispatcher.h), the signals' pipe and the listening
// socket, 8, and the files read at start (the configuration, the token and password
// files): kBaseDescriptors keeps 16.
// kClientDescriptors is the room kept for the HTTP connections and the WebSocket clients
// at once, one descriptor each, which relayd bounds (connection_bound.h).

#include <QString>
#include <QtGlobal>
#include <optional>

#include "relayd/connection_bound.h"

namespace relay::relayd {

inline constexpr qint64 kDescriptorsPerBoard = 4;
inline constexpr qint64 kDescriptorsPerMqttLink = 4;
inline constexpr qint64 kBaseDescriptors = 16;
inline constexpr qint64 kClientDescriptors = kMostConnections + kMostEventClients;

struct BoardRoom {
    std::optional<qint64> fileLimit;  // none: the system sets no limit, every board fits
    qint64 boards = 0;                // how many boards fit, when there is a limit

    bool fits(qint64 count) const { return !fileLimit || count <= boards; }
    // Why a board past the room is not served (Portuguese, for the log and the API).
    QString refusal() const;
};

// The room under `fileLimit`, each board with an MQTT link when `mqtt`.
BoardRoom boardRoom(std::optional<qint64> fileLimit, bool mqtt);

}  // namespace relay::relayd
