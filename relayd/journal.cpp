#include "relayd/journal.h"

#include <cstdio>

namespace relay::relayd {

void say(const QString& text) {
    const QByteArray bytes = (QStringLiteral("relayd: ") + text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace relay::relayd
