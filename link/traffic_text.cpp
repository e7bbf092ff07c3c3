#include "link/traffic_text.h"

namespace relay::link {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendEscaped(QString& out, unsigned char byte) {
    switch (byte) {
        case '\\':
            out += QLatin1String("\\\\");
            return;
        case '\r':
            out += QLatin1String("\\r");
            return;
        case '\n':
            out += QLatin1String("\\n");
            return;
        case '\t':
            out += QLatin1String("\\t");
            return;
        default:
            break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        out += QChar(byte);
        return;
    }
    out += QLatin1String("\\x");
    out += QChar(kHex[byte >> 4]);
    out += QChar(kHex[byte & 0x0F]);
}

}  // namespace

QString readableLine(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        appendEscaped(out, static_cast<unsigned char>(c));
    }
    return out;
}

}  // namespace relay::link
