#pragma once
// The board's command lines. A line is ASCII fields, each followed by ';', closed by one CR
// (no LF):
//   class ';' target ';' [action ';' [timing ';']] CR
// class "1" configuration (target "1" = power-up state, action the mode), "2" state query
// (target the relay), "3" switch (target the relay, "0" = all seven; action "L" on, "D" off;
// the switch-on of a single relay carries the timing text).
//
// Relay codes follow the panel: 1 to 7 name a relay, 8 (kAllRelays) names all of them and
// goes on the wire as relay "0".
//
// Every front end builds its lines here, and reads here the words that name a relay (and in
// power_up_mode.h those of a power-up mode), so that a script, a client and the window send
// the same lines.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "link/power_up_mode.h"

namespace relay::link {

inline constexpr int kRelayCount = 7;
inline constexpr int kAllRelays = 8;

// Switch-on. For a single relay the timing text goes between the fields as typed, in UTF-8,
// unchecked and untrimmed (it may be empty); only a control character (a CR would end the
// line early and start a second command) is refused with an Error, before anything is sent.
// The all-relays code ignores the timing.
QByteArray switchOnCommand(int relayCode, const QString& timing);
QByteArray switchOffCommand(int relayCode);
QByteArray stateQueryCommand(int relay);
// The state queries of all seven relays, relay 1 first: what "Estado" sends, one exchange
// after the other.
QList<QByteArray> stateQueries();
// The power-up state's configuration (power_up_mode.h names the modes).
QByteArray powerUpCommand(PowerUpMode mode);

// A line typed for service, outside the command set: the text in UTF-8 and one CR. A
// control character in it is refused with an Error, as for a timing text: a CR would end
// the line early.
QByteArray serviceLine(const QString& text);

// A relay named in a text (a command line's argument, an HTTP path, an MQTT topic): its
// number, 1 to 7, written in ASCII decimal and nothing else (no sign, blank or leading
// zero), so that every front end takes the same names; nothing otherwise.
std::optional<int> relayFromText(const QString& text);

// A state reply reads "on" when its third byte is '1'; any other byte, or a reply shorter
// than three bytes, reads "off". Nothing else in the reply is looked at.
bool relayIsOn(const QByteArray& stateReply);

// How a relay's state reads for the operator: "Ligado" (on) or "Desligado" (off).
QString stateCaption(bool on);

// A relay as the operator reads it when it has no name of its own: "Relé 3".
QString relayCaption(int relay);

}  // namespace relay::link
