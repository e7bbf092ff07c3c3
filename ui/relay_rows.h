#pragma once
// The window's per-relay controls as columns indexed by relay (index 0 = relay 1), so that
// building, wiring and reading a row is one loop instead of seven copies. A friend of the
// window, whose controls are its own.

#include <array>

#include "link/command_set.h"
#include "ui/Unit1.h"

namespace relay::ui {

struct RelayRows {
    template <typename Member>
    using Column = std::array<Member TForm1::*, link::kRelayCount>;

    static constexpr Column<QLineEdit*> kTimingBoxes = {
        &TForm1::edt_1, &TForm1::edt_2, &TForm1::edt_3, &TForm1::edt_4,
        &TForm1::edt_5, &TForm1::edt_6, &TForm1::edt_7,
    };
    static constexpr Column<QLabel*> kStateLabels = {
        &TForm1::status_RL1, &TForm1::status_RL2, &TForm1::status_RL3, &TForm1::status_RL4,
        &TForm1::status_RL5, &TForm1::status_RL6, &TForm1::status_RL7,
    };
    static constexpr Column<QPushButton*> kSwitchOnButtons = {
        &TForm1::bt_L1, &TForm1::bt_L2, &TForm1::bt_L3, &TForm1::bt_L4,
        &TForm1::bt_L5, &TForm1::bt_L6, &TForm1::bt_L7,
    };
    static constexpr Column<QPushButton*> kSwitchOffButtons = {
        &TForm1::bt_D1, &TForm1::bt_D2, &TForm1::bt_D3, &TForm1::bt_D4,
        &TForm1::bt_D5, &TForm1::bt_D6, &TForm1::bt_D7,
    };

    static constexpr std::array<void (TForm1::*)(), link::kRelayCount> kSwitchOnHandlers = {
        &TForm1::bt_L1Click, &TForm1::bt_L2Click, &TForm1::bt_L3Click, &TForm1::bt_L4Click,
        &TForm1::bt_L5Click, &TForm1::bt_L6Click, &TForm1::bt_L7Click,
    };
    static constexpr std::array<void (TForm1::*)(), link::kRelayCount> kSwitchOffHandlers = {
        &TForm1::bt_D1Click, &TForm1::bt_D2Click, &TForm1::bt_D3Click, &TForm1::bt_D4Click,
        &TForm1::bt_D5Click, &TForm1::bt_D6Click, &TForm1::bt_D7Click,
    };
};

}  // namespace relay::ui
