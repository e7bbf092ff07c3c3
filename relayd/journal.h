#pragma once
// relayd's log: every line goes to standard error, which the service manager keeps (the
// journal), as "relayd: " and the text, in UTF-8, each line written whole and flushed at
// once so that lines of different parts never mix. A text is always one line: a control
// character in it (a line break in a client's message that it quotes) is written as \xHH. A part
// that is not the service as a whole names itself at the start of the text ("mqtt: ...").
//
// Where no service manager keeps standard error (a Windows service has none), keepJournalIn()
// sends every later line to a file instead, each with its local time in front
// ("2027-01-01 08:00:00 relayd: ..."), lines ending in CRLF on Windows as its editors expect.
// The file is bounded: once a line would take it past kMostJournalBytes, it is renamed to
// the same name with ".1" (replacing the one before) and a new one is begun, so the two
// hold the latest lines in at most twice the bound; where the file cannot be renamed (another
// program holds it), it is begun again in place. A file that cannot be written loses its
// lines, as a closed standard error does; the program goes on.

#include <QString>

namespace relay::relayd {

inline constexpr qint64 kMostJournalBytes = 1024 * 1024;

void say(const QString& text);

void keepJournalIn(const QString& path, qint64 mostBytes = kMostJournalBytes);

}  // namespace relay::relayd
