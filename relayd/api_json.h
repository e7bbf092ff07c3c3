#pragma once
// The JSON documents of the HTTP API and of its live events, as UTF-8 text. Times are UTC,
// ISO 8601 with milliseconds ("2026-05-01T12:00:00.250Z", iso_time.h), and, in the log, also
// milliseconds since the epoch (what ?since= takes back). Command and reply bytes are given in
// the traffic log's readable form (link/traffic_text.h: printable ASCII as it is, CR as \r,
// other bytes \xHH).
// A relay named in the file (config.h) has its "name" beside its number, in its relay object
// and in its state events; an unnamed relay has no "name" key.
// A traffic line of a command carries its "seat" and, for a command that came over HTTP, the
// "client" address (command_seat.h); a line of bytes no command waited for carries neither.
// Every object's keys are written in sorted order.

#include <QByteArray>
#include <QList>

#include "relayd/board.h"
#include "relayd/iso_time.h"

namespace relay::relayd {

// A board: "name", "port", "open", "pollMs", "relays" and, while it fails, "failure".
QByteArray boardDocument(const Board& board);
// {"boards": [board, ...]}
QByteArray boardsDocument(const QList<Board*>& boards);
// A command's answer: "board", the "exchanges" that reached the board, its seven "relays"
// after them, and "error" when the job failed.
QByteArray commandDocument(const Board& board, const JobOutcome& outcome);
// {"board": name, "lines": [traffic line, ...]}
QByteArray linesDocument(const QString& board, const QList<TrafficRecord>& records);
QByteArray errorDocument(const QString& message);
QByteArray ticketDocument(const QByteArray& ticket);

// Live events, each with "type" and "board". The snapshot, the first message a client of
// the events gets, has "boards" (each as boardDocument gives it), and "board" only when the
// client keeps to one board (`board` not empty).
QByteArray stateEvent(const QString& board, int relay, bool on, const QDateTime& readAt,
                      const QString& relayName = {});
QByteArray trafficEvent(const QString& board, const TrafficRecord& record);
QByteArray upEvent(const QString& board, bool up, const QString& message);
QByteArray snapshotEvent(const QList<const Board*>& boards, const QString& board);
// A board newly served (with what boardDocument gives of it), one kept with other names for
// its relays (the same fields), and one no longer served.
QByteArray addedEvent(const Board& board);
QByteArray renamedEvent(const Board& board);
QByteArray removedEvent(const QString& board);

}  // namespace relay::relayd
