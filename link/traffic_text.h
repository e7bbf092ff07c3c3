#pragma once
// The readable form of a traffic-log line. The log keeps the exact bytes; a text view shows
// them through this form, one line each: printable ASCII as it is, a backslash doubled, CR,
// LF and TAB as \r \n \t, every other byte (controls, zero, bytes above 0x7E) as \xHH.
// The form is reversible, so nothing the board sent is hidden or merged into a paragraph
// break.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace relay::link {

QString readableLine(QByteArrayView bytes);
// The length of readableLine(bytes), counted without building it.
qsizetype readableLength(QByteArrayView bytes);
// The bytes of a line in the readable form, back; what is no escape of the form is taken as
// it stands (as UTF-8).
QByteArray bytesOfReadable(const QString& readable);

}  // namespace relay::link
