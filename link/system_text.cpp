#include "link/system_text.h"

namespace relay::link {
namespace {

// The system's words as a bracket takes them: blanks and line ends at both ends dropped,
// and the full stops that end its sentence (Windows' texts end with one, "Acesso negado."),
// since the message that closes around them puts its own after the bracket.
QString bracketWords(const QString& systemText) {
    QString words = systemText.trimmed();
    while (words.endsWith(u'.')) {
        words.chop(1);
        words = words.trimmed();
    }
    return words;
}

}  // namespace

QString withSystemText(const QString& text, const QString& systemText) {
    const QString words = bracketWords(systemText);
    if (words.isEmpty()) {
        return text;
    }
    return QStringLiteral("%1 [%2]").arg(text, words);
}

QString withSystemError(const QString& text, int systemError) {
    return withSystemText(text, systemError == 0 ? QString() : qt_error_string(systemError));
}

}  // namespace relay::link
