#include "ui/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace relay::ui {

QFont windowFont() {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    // The installed families only: hasFamily() also answers yes for a name that the font
    // configuration merely substitutes, which may be a much wider face.
    const QStringList installed = QFontDatabase::families();
    const QStringList preferred = {QStringLiteral("MS Sans Serif"),
                                   QStringLiteral("Liberation Sans")};
    for (const QString& family : preferred) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(kWindowFontPixels);
    return font;
}

}  // namespace relay::ui
