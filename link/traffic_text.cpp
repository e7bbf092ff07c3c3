/*
 * Turns raw traffic bytes into printable ASCII text and measures that text without building it.
 * Both functions go through escaped() byte by byte, so the length always matches the text.
 */
#include "link/traffic_text.h"

namespace relay::link {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// One byte's readable form: the one rule that readableLine() and readableLength() follow.
struct Escaped {
    // No closing zero: a four-character form fills the array, so size must go along with it.
    char text[4];
    int size;
};

Escaped escaped(unsigned char byte) {
    switch (byte) {
        // Doubling the backslash keeps a received backslash apart from the start of an escape.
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
    // Byte 0xE9 splits into 14 and 9 and gives \xE9.
    return {{'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]}, 4};
}

}  // namespace

QString readableLine(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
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

}  // namespace relay::link
