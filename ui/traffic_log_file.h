#pragma once
// Writes the traffic log to a text file: UTF-8, one line per log line, each ended as the
// system ends a text file's lines (CR LF on Windows, LF elsewhere), oldest first, each
// its local date and time in ISO 8601 with milliseconds, then the line as the panel shows it
// without times, the direction "[>]" or "[<]" first (ui/traffic_line_text.h). Lines are
// written whole, also those the panel shows only in part. The file holds what the log
// holds: when the log's bound has dropped older lines, its first line is
// TrafficLog::kCutMarker, as on the panel.
//
// The file is written beside its final name and put in place once complete, so a failure
// part way leaves an existing file as it was. Only a regular file (or a link to one) is
// replaced: a device, a FIFO or a socket under the name is refused and left as it is. A
// failed write names the system's reason where it is the disk's (full: ENOSPC, quota, read
// only, ...). The log itself is only read.

#include <QByteArrayView>
#include <QString>

#include "ui/traffic_log.h"

namespace relay::ui {

// Empty when written; otherwise one message for the operator naming the file and the
// reason.
QString saveTrafficLog(const TrafficLog& log, const QString& path);
// The same with each line ended by `lineEnd`.
QString saveTrafficLog(const TrafficLog& log, const QString& path, QByteArrayView lineEnd);

}  // namespace relay::ui
