#pragma once
// The port-setting boxes of " Configurações da Porta COM " and how they become port
// parameters. The window only holds the boxes; they are filled and read here, so that no
// box index or display string reaches the port component.
//
// Every box is an editable drop-down. The entries are the window's own
// (ui/port_box_entries.h); what they mean follows the rules shared with the command line
// (settings/setting_entries.h, settings/rate_text.h, settings/port_choice.h). Of the rate
// box only its text counts (a typed rate is used as typed). Of the others only the chosen
// entry counts: the entry whose text equals the box's current text. With no such entry the
// box leaves its parameter as it was, except the port box, whose text follows
// settings/port_choice.h (a typed device path, or no port), unless it is one of the devices
// found on the machine (ui/port_number_box.h), which is opened as listed.

#include <QComboBox>

#include "port/va_comm.h"
#include "ui/port_number_box.h"

namespace relay::ui {

struct PortBoxes {
    PortNumberBox* portNumber;
    QComboBox* baud;
    QComboBox* dataBits;
    QComboBox* stopBits;
    QComboBox* parity;
    QComboBox* flow;
};

// Entries and initial choices as the window starts.
void fillPortBoxes(const PortBoxes& boxes);

// Hands every box's parameter to the port, in this order: port, rate, data bits, stop
// bits, parity (the flow box is fixed and never read). A rate that is not a number raises
// link::Error after the port has been set and before anything else is; then a port text
// that names no port does.
void applyPortBoxes(const PortBoxes& boxes, port::TVaCustomComm& port);

}  // namespace relay::ui
