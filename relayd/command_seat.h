#pragma once
// Who sent a command, as the traffic log records it: the seat, one of a fixed set of names
// (the operator's window, the web page, MQTT, relayctl, any other client of the API, and
// relayd itself for its openings, polls and re-reads), and, for a command that came over
// HTTP, the client's address. The seat is a label only: it never changes what a command
// does, which lane of the board's queue it takes, or whether it is taken.
//
// An HTTP client names its seat with the request header X-Relay-Seat, in ASCII ("janela",
// "pagina", "relayctl"); a header that is absent, or names anything else, makes the seat
// "api". Only the fixed names are ever recorded, so a header's text never reaches a log.

#include <QByteArray>
#include <QString>

#include "relayd/command_source.h"

namespace relay::relayd {

struct CommandSeat {
    QString name;  // "janela", "página", "relayctl", "api", "mqtt" or "relayd"; empty for a line of
                   // no command
    QString client;  // the client's address, for a command that came over HTTP
};

inline constexpr char kSeatHeader[] = "x-relay-seat";

// The seat that an X-Relay-Seat header's value names, with the client's address.
CommandSeat httpSeat(const QByteArray& header, const QString& client);
// The seat of a source's commands when the sender names none: HTTP's are "api", MQTT's
// "mqtt", the board's own "relayd".
CommandSeat seatOf(CommandSource source);

}  // namespace relay::relayd
