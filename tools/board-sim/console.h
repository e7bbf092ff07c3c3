#pragma once
// The board's voice towards the person beside it. Standard output carries the port's path
// first and then one line per relay change; each line is flushed at once, so a program
// reading the output through a pipe sees every change when it happens. Notes that are not
// changes (lines the board refused) go to standard error.

#include <QByteArrayView>
#include <QString>

namespace relay::sim {

void printLine(const QString& line);
void printNote(const QString& note);

// Bytes from the line as readable text: printable ASCII as it is, anything else as \xNN,
// cut after `longest` bytes.
QString readableBytes(QByteArrayView bytes, qsizetype longest = 80);

}  // namespace relay::sim
