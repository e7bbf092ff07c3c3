#pragma once
// The window's font: "MS Sans Serif" at 11 pixels, the face the layout was drawn with,
// where the machine has it; elsewhere a metric-close sans-serif (Liberation Sans, with the
// widths of Arial) at the same pixel size, else the system's sans-serif. A pixel size, not
// a point size, keeps captions the size their controls were drawn for at any screen
// resolution. A stand-in face is hinted only vertically, so that its letters keep their
// spacing at that small size (fully hinted, "OK" reads "O K").

#include <QFont>

namespace relay::ui {

inline constexpr int kWindowFontPixels = 11;

QFont windowFont();

}  // namespace relay::ui
