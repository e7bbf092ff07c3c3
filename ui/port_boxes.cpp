/*
 * Fills the port-setting boxes at the start and later turns their texts into calls on the port.
 * Each apply helper asks for an optional value and calls the setter only when there is one. The
 * port and rate steps can instead raise an error, which ends the sequence with the parameters
 * already handed over left in place.
 */
#include "ui/port_boxes.h"

#include "settings/port_choice.h"
#include "settings/rate_text.h"
#include "settings/setting_entries.h"
#include "ui/port_box_entries.h"

namespace relay::ui {
namespace {

// Clearing first keeps a second fill from listing everything twice. An initialText that is not
// among the entries gives index -1, and no entry is chosen.
void fill(QComboBox* box, const QStringList& entries, const QString& initialText) {
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(box->findText(initialText));
}

// Each box's parameter, when its text is one of its entries; otherwise it stays as it was.
void applyDataBits(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto bits = settings::dataBitsFromEntry(box->currentText())) {
        port.SetDatabits(*bits);
    }
}

void applyStopBits(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto stopBits = settings::stopBitsFromEntry(box->currentText())) {
        port.SetStopbits(*stopBits);
    }
}

void applyParity(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto parity = ui::parityFromEntry(box->currentText())) {
        port.SetParity(*parity);
    }
}

settings::PortChoice chosenPort(const PortNumberBox* box) {
    // A found device is asked for first, so its path is used as listed and its text is not put
    // through choosePort.
    if (const QString device = box->foundDevice(); !device.isEmpty()) {
        return settings::PortChoice::devicePath(device);
    }
    return settings::choosePort(box->currentText());
}

}  // namespace

void fillPortBoxes(const PortBoxes& boxes) {
    boxes.portNumber->fillPortEntries();
    // Index 0 is port 1, hence the minus one; the entries must already be in.
    boxes.portNumber->setCurrentIndex(settings::kInitialPort - 1);
    fill(boxes.baud, ui::rateEntries(), ui::initialRate());
    fill(boxes.dataBits, settings::dataBitsEntries(), ui::initialDataBits());
    fill(boxes.stopBits, settings::stopBitsEntries(), ui::initialStopBits());
    fill(boxes.parity, ui::parityEntries(), ui::initialParity());
    fill(boxes.flow, ui::flowEntries(), ui::initialFlow());
}

void applyPortBoxes(const PortBoxes& boxes, port::TVaCustomComm& port) {
    const settings::PortChoice choice = chosenPort(boxes.portNumber);
    choice.applyTo(port);
    port.SetUserBaudrate(settings::rateFromText(boxes.baud->currentText()));
    // Checked only after the rate, so when both texts are bad the rate's error is the one raised.
    choice.requireUsable();
    applyDataBits(boxes.dataBits, port);
    applyStopBits(boxes.stopBits, port);
    applyParity(boxes.parity, port);
}

}  // namespace relay::ui
