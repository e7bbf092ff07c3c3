#pragma once
// What relayctl prints on stdout about a call.
//
// The table, for people: one row per exchange with the action, the command sent and the
// reply received in the traffic log's readable form ("\r", "\xHH"), "(sem resposta)" for
// an empty reply, "(interrompido)" after what had come of a reply whose wait a signal or
// the port's loss ended, and for a state query the relay's state, "Ligado", "Desligado", or
// "indeterminado" when the reply is no reading (state_reading.h). Through relayd, a relay
// named in relayd's file is "Relé 3 (Bomba d'água)" there, and its "states" entry in the
// JSON document has its "name".
//
// The JSON document, for scripts (keys are plain English identifiers):
//   { "port": "/dev/ttyUSB0", "rate": 9600, "framing": "8N1",
//     "actions": [ { "action": "state 2",
//                    "exchanges": [ { "command": {"text": "2;2;\\r", "hex": "323b323b0d"},
//                                     "reply": {"text": "2;1;\\r", "hex": "323b313b0d"},
//                                     "framed": true, "answered": true,
//                                     "sentMs": 81234.567, "framedAfterMs": 100.21 } ],
//                    "states": [ {"relay": 2, "on": true,
//                                 "reply": {"text": "2;1;\\r", "hex": "323b313b0d"}} ] } ],
//     "unasked": [ {"text": "ser2net\\r", "hex": "...", "loggedMs": 81100.012} ],
//     "answered": true, "error": "...", "signal": 2 }
// Through relayd (--server) "rate" and "framing" are relayd's and left out; "server" and
// "board" name the board instead, and "port" is its port as relayd names it (server_session.h
// says what sentMs and framedAfterMs are then).
// sentMs and loggedMs are on the monotonic clock of --trace; framedAfterMs is null for a
// wait that a signal or the port's loss ended ("framed" false), whose "reply" holds what had
// come by then. "states" comes only with state queries (and only for their framed
// replies); "on" is null for a reply that is no reading. "unasked"
// holds the lines of bytes that no command waited for (a server's banner), in order.
// "answered" is true only when every command of the call was sent and got a reply that was
// not empty. "error" comes only when the port failed; "signal" only when one ended the
// call.

#include <QByteArray>
#include <QList>

#include "cli/session.h"
#include "platform/device_name.h"
#include "platform/serial_devices.h"

namespace relay::cli {

QByteArray outcomeTable(const Outcome& outcome);
QByteArray outcomeJson(const Invocation& invocation, const Outcome& outcome);

// --list-ports: the serial devices, then where each "Com N" goes.
QByteArray portListTable(const QList<platform::SerialDevice>& devices,
                         const QList<platform::PortMapping>& mappings);
QByteArray portListJson(const QList<platform::SerialDevice>& devices,
                        const QList<platform::PortMapping>& mappings);

// A --trace line: the monotonic time in ms and the log line in readable form.
QByteArray traceLine(qint64 ns, const QByteArray& logLine);

}  // namespace relay::cli
