#pragma once
// The program's icon, built into the program in the sizes 16 to 256 pixels so that every
// place that shows it (title bar, task bar, switcher) picks a drawn size, not a scaled one.

#include <QIcon>

namespace relay::ui {

QIcon relayPanelIcon();

}  // namespace relay::ui
