#pragma once
// The JSON forms of the HTTP API and of its live events. Times are UTC, ISO 8601 with
// milliseconds ("2026-05-01T12:00:00.250Z", iso_time.h), and, in the log, also milliseconds since
// the epoch (what ?since= takes back). Command and reply bytes are given in the traffic log's
// readable form (link/traffic_text.h: printable ASCII as it is, CR as \r, other bytes \xHH).
// A relay named in the file (config.h) has its "name" beside its number, in its relay object
// and in its state events; an unnamed relay has no "name" key.
// A traffic line of a command carries its "seat" and, for a command that came over HTTP, the
// "client" address (command_seat.h); a line of bytes no command waited for carries neither.

#include <QJsonArray>
#include <QJsonObject>

#include "relayd/board.h"
#include "relayd/iso_time.h"

namespace relay::relayd {

QJsonObject boardJson(const Board& board);
QJsonArray relaysJson(const RelayStates& states, const RelayNames& names);
QJsonObject outcomeJson(const Board& board, const JobOutcome& outcome);
QJsonObject trafficJson(const TrafficRecord& record);
QJsonObject errorJson(const QString& message);

// Live events, each with "type" and "board". The snapshot, the first message a client of
// the events gets, has "boards" (each as boardJson gives it), and "board" only when the
// client keeps to one board (`board` not empty).
QJsonObject stateEvent(const QString& board, int relay, bool on, const QDateTime& readAt,
                       const QString& relayName = {});
QJsonObject trafficEvent(const QString& board, const TrafficRecord& record);
QJsonObject upEvent(const QString& board, bool up, const QString& message);
QJsonObject snapshotEvent(const QList<const Board*>& boards, const QString& board);
// A board newly served (with what boardJson gives of it), one kept with other names for its
// relays (the same fields), and one no longer served.
QJsonObject addedEvent(const Board& board);
QJsonObject renamedEvent(const Board& board);
QJsonObject removedEvent(const QString& board);

}  // namespace relay::relayd
