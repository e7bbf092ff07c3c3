#pragma once
// relayd's one form of a time for its clients (the API's JSON, the events, MQTT's
// attributes): UTC, ISO 8601 with milliseconds, "2026-05-01T12:00:00.250Z", exactly as
// QDateTime::toString(Qt::ISODateWithMs) writes it in UTC. Times from 1970 to 9999 are
// written here digit by digit (Qt's own goes through a format string for each part, and a
// command's answer carries seven of them); others, and an invalid time, as Qt writes them.

#include <QDateTime>
#include <QString>

namespace relay::relayd {

QString isoTime(const QDateTime& time);

}  // namespace relay::relayd
