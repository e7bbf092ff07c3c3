#include "ui/port_boxes.h"

#include "port/port_choice.h"
#include "port/rate_text.h"
#include "port/setting_entries.h"

namespace relay::ui {
namespace {

void fill(QComboBox* box, const QStringList& entries, const QString& initialText) {
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(box->findText(initialText));
}

// Each box's parameter, when its text is one of its entries; otherwise it stays as it was.
void applyDataBits(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto bits = port::dataBitsFromEntry(box->currentText())) {
        port.SetDatabits(*bits);
    }
}

void applyStopBits(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto stopBits = port::stopBitsFromEntry(box->currentText())) {
        port.SetStopbits(*stopBits);
    }
}

void applyParity(const QComboBox* box, port::TVaCustomComm& port) {
    if (const auto parity = port::parityFromEntry(box->currentText())) {
        port.SetParity(*parity);
    }
}

port::PortChoice chosenPort(const PortNumberBox* box) {
    if (const QString device = box->foundDevice(); !device.isEmpty()) {
        return port::PortChoice::devicePath(device);
    }
    return port::choosePort(box->currentText());
}

}  // namespace

void fillPortBoxes(const PortBoxes& boxes) {
    boxes.portNumber->fillPortEntries();
    boxes.portNumber->setCurrentIndex(port::kInitialPort - 1);
    fill(boxes.baud, port::rateEntries(), port::initialRate());
    fill(boxes.dataBits, port::dataBitsEntries(), port::initialDataBits());
    fill(boxes.stopBits, port::stopBitsEntries(), port::initialStopBits());
    fill(boxes.parity, port::parityEntries(), port::initialParity());
    fill(boxes.flow, port::flowEntries(), port::initialFlow());
}

void applyPortBoxes(const PortBoxes& boxes, port::TVaCustomComm& port) {
    const port::PortChoice choice = chosenPort(boxes.portNumber);
    choice.applyTo(port);
    port.SetUserBaudrate(port::rateFromText(boxes.baud->currentText()));
    choice.requireUsable();
    applyDataBits(boxes.dataBits, port);
    applyStopBits(boxes.stopBits, port);
    applyParity(boxes.parity, port);
}

}  // namespace relay::ui
