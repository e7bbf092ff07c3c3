#pragma once
// How a traffic-log line reads with its times: on the panel while "Mostrar horários" is on,
// and in a saved file.
//
// - On the panel the readable line (link/traffic_text.h) follows the local time it was
//   logged, "hh:mm:ss.mmm", and for the reply of a command how long the board took, in
//   whole milliseconds: "14:03:07.226 +103 ms [<] OK;\r". Both stand before the "[>] " or
//   "[<] " that opens every traffic line, so no byte of the traffic can be taken for them.
// - In a saved file each line is the local date and time in ISO 8601 with milliseconds and
//   the offset from UTC, a blank, then the line as the panel shows it without times (the
//   direction "[>]" or "[<]" first): "2025-03-04T14:03:07.226-03:00 [<] OK;\r".

#include <QString>

#include "ui/traffic_log.h"

namespace relay::ui {

// "14:03:07.226", local time.
QString timeOfDay(qint64 msSinceEpoch);
// "14:03:07.226 +103 ms " for a reply, "14:03:07.123 " for any other line.
QString panelTimes(const LineTimes& times);
// The length of panelTimes(times), counted without building it.
qsizetype panelTimesLength(const LineTimes& times);
// "2025-03-04T14:03:07.226-03:00", local time.
QString isoTime(qint64 msSinceEpoch);
QString savedLine(const LineTimes& times, const QString& readableLine);

}  // namespace relay::ui
