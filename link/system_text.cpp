#include "link/system_text.h"

namespace relay::link {

QString withSystemText(const QString& text, const QString& systemText) {
    if (systemText.isEmpty()) {
        return text;
    }
    return QStringLiteral("%1 [%2]").arg(text, systemText);
}

QString withSystemError(const QString& text, int systemError) {
    return withSystemText(text, systemError == 0 ? QString() : qt_error_string(systemError));
}

}  // namespace relay::link
