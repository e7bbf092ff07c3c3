/*
 * Writes whole lines as UTF-8 to stdout or stderr, and renders raw bytes as printable ASCII.
 */
#include "tools/board-sim/console.h"

#include <cstdio>

namespace relay::sim {
namespace {

void writeLine(std::FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    // Flushed line by line, since stdout into a pipe is otherwise held back until its buffer
    // fills.
    std::fflush(stream);
}

}  // namespace

void printLine(const QString& line) {
    writeLine(stdout, line);
}

void printNote(const QString& note) {
    writeLine(stderr, note);
}

QString readableBytes(QByteArrayView bytes, qsizetype longest) {
    QString text;
    for (char byte : bytes.first(std::min(bytes.size(), longest))) {
        // Where char is signed, byte 0xe9 would be negative; the cast makes it print as \xe9.
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code < 0x7f) {
            text += QLatin1Char(byte);
        } else {
            text += QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'));
        }
    }
    if (bytes.size() > longest) {
        text += QStringLiteral("...");
    }
    return text;
}

}  // namespace relay::sim
