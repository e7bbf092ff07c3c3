#include "ui/window_font.h"

#include <QFontDatabase>
#include <QStringList>

namespace relay::ui {
namespace {

const QString kDrawnFace = QStringLiteral("MS Sans Serif");

}  // namespace

QFont windowFont() {
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    // The installed families only: hasFamily() also answers yes for a name that the font
    // configuration merely substitutes, which may be a much wider face.
    const QStringList installed = QFontDatabase::families();
    const QStringList preferred = {kDrawnFace, QStringLiteral("Liberation Sans")};
    for (const QString& family : preferred) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPixelSize(kWindowFontPixels);
    // An outline face at 11 pixels, hinted in both directions, has each glyph's advance
    // snapped to whole pixels, and the rounding opens gaps inside words ("O K", "Nenhum a"
    // under Windows' rasteriser). Hinted only vertically, its letters keep their designed
    // spacing while the stems and the baseline stay sharp; the advances, and so the
    // captions' widths, change by a pixel at most. The bitmap face is drawn for this size
    // and is left as it is.
    if (font.family().compare(kDrawnFace, Qt::CaseInsensitive) != 0) {
        font.setHintingPreference(QFont::PreferVerticalHinting);
    }
    return font;
}

}  // namespace relay::ui
