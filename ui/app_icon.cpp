/*
 * Builds the window icon from one embedded PNG per size; size 16, for example, loads
 * relay-panel-16.png as 16 by 16.
 */
#include "ui/app_icon.h"

#include <array>

namespace relay::ui {

QIcon relayPanelIcon() {
    static constexpr std::array kSizes = {16, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : kSizes) {
        icon.addFile(QStringLiteral(":/relay-panel/icons/relay-panel-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace relay::ui
