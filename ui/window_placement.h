#pragma once
// Where the window goes on the screen. It is drawn to stand at a fixed place; on a small
// screen (a 1024 × 768 panel PC) that place would put its right part, the traffic log,
// beyond the edge, and with a fixed-size window the operator could not get it back. So
// the drawn place holds whenever the whole outer frame fits the screen's available area
// there; otherwise the window moves just enough to lie inside it, and to the area's
// top-left corner along a side where it is larger than the area.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace relay::ui {

QPoint placeWithin(QPoint drawn, QSize outer, const QRect& available);

}  // namespace relay::ui
