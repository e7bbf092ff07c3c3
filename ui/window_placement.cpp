#include "ui/window_placement.h"

#include <algorithm>

namespace relay::ui {
namespace {

// One side: the drawn start, moved back to end inside the area, and never before its
// start.
int placeAlong(int drawn, int length, int areaStart, int areaLength) {
    const int lastStart = areaStart + areaLength - length;
    return std::max(areaStart, std::min(drawn, lastStart));
}

}  // namespace

QPoint placeWithin(QPoint drawn, QSize outer, const QRect& available) {
    if (available.isEmpty()) {
        return drawn;  // nothing known of the screen: the drawn place
    }
    return {placeAlong(drawn.x(), outer.width(), available.x(), available.width()),
            placeAlong(drawn.y(), outer.height(), available.y(), available.height())};
}

}  // namespace relay::ui
