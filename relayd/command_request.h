#pragma once
// The command requests of the HTTP API, turned into the board's command lines, or refused
// before anything is sent. The path after /api/boards/NAME/ and the JSON body:
//
//   relays/N/on      {"ms": 500}  relay N (1 to 7) on; "ms" (0 to 3600000) is the timing
//                                 field; without it the field goes out as 0 (stay on)
//   relays/N/off                  relay N off
//   relays/all/on, relays/all/off all seven at once (no timing)
//   power-up         {"mode": "last" | "on" | "off"}   the state the board takes at power-up
//   relays/N/read                 relay N's state query alone (relays/all/read: all seven)
//   read                          "Estado": the seven state queries
//
// A body is a JSON object or empty; a key that the command does not take, a value of the
// wrong kind or out of range, and a body that is no JSON object are bad input (400, with a
// message in Portuguese). A path that names no command is no such path (404).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace relay::relayd {

struct CommandRequest {
    enum class Kind { Commands, BadInput, NoSuchPath };
    Kind kind = Kind::Commands;
    QList<QByteArray> commands;
    QString error;  // for BadInput
};

CommandRequest commandRequest(const QStringList& path, const QByteArray& body);

}  // namespace relay::relayd
