/*
 * Turns bytes into one line of visible text and back. Writing and measuring both go through
 * escaped(), so a length always matches its line, while the way back tries an escape at each
 * backslash and otherwise takes the character as it stands. A new escape must be added to both
 * escaped() and escapedByte(), or lines stop converting back.
 */
#include "link/traffic_text.h"

#include <optional>
#include <utility>

namespace relay::link {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// One byte's readable form: the one rule that readableLine() and readableLength() follow.
struct Escaped {
    // Holds no closing zero, since \xHH fills all four places; readers must go by `size`.
    char text[4];
    int size;
};

Escaped escaped(unsigned char byte) {
    switch (byte) {
        case '\\':
            return {{'\\', '\\'}, 2};
        case '\r':
            return {{'\\', 'r'}, 2};
        case '\n':
            return {{'\\', 'n'}, 2};
        case '\t':
            return {{'\\', 't'}, 2};
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        return {{static_cast<char>(byte)}, 1};
    }
    // The high half of the byte gives the first digit: 0x1B becomes \x1B.
    return {{'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]}, 4};
}

// The byte of the escape at `at` (moving past it), or none when it is no escape of the form.
std::optional<char> escapedByte(const QString& readable, qsizetype& at) {
    // The caller has made sure that a character follows the backslash.
    const QChar kind = readable.at(at + 1);
    if (kind == u'\\') {
        at += 2;
        return '\\';
    }
    for (const auto& [letter, byte] : {std::pair{u'r', '\r'}, {u'n', '\n'}, {u't', '\t'}}) {
        if (kind == letter) {
            at += 2;
            return byte;
        }
    }
    // Both digits must be present: with `at` on the backslash, they stand at at + 2 and at + 3.
    if (kind == u'x' && at + 3 < readable.size()) {
        bool ok = false;
        const int code = readable.mid(at + 2, 2).toInt(&ok, 16);
        if (ok) {
            at += 4;
            return static_cast<char>(code);
        }
    }
    return std::nullopt;
}

}  // namespace

QString readableLine(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        // Where char is signed, a byte above 0x7F would be negative and its shifted value would
        // index outside kHex, hence the cast.
        const Escaped form = escaped(static_cast<unsigned char>(c));
        out += QLatin1String(form.text, form.size);
    }
    return out;
}

qsizetype readableLength(QByteArrayView bytes) {
    qsizetype length = 0;
    for (char c : bytes) {
        length += escaped(static_cast<unsigned char>(c)).size;
    }
    return length;
}

QByteArray bytesOfReadable(const QString& readable) {
    QByteArray bytes;
    qsizetype at = 0;
    while (at < readable.size()) {
        if (readable.at(at) == u'\\' && at + 1 < readable.size()) {
            // Without a match `at` has not moved, so the backslash is copied below as an ordinary
            // character.
            if (const std::optional<char> byte = escapedByte(readable, at)) {
                bytes += *byte;
                continue;
            }
        }
        bytes += readable.mid(at, 1).toUtf8();
        ++at;
    }
    return bytes;
}

}  // namespace relay::link
