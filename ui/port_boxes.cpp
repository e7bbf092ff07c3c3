#include "ui/port_boxes.h"

#include <array>

#include "port/device_name.h"
#include "ui/rate_text.h"

namespace relay::ui {
namespace {

using port::Parity;
using port::StopBits;

// "Com 1" to "Com 25", then one empty entry that stands for port 26.
constexpr int kNamedPorts = 25;
constexpr int kInitialPort = 7;

const QStringList kRates = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
const QString kInitialRate = QStringLiteral("9600");

constexpr int kFewestDataBits = 4;
const QStringList kDataBits = {"4", "5", "6", "7", "8"};
const QString kInitialDataBits = QStringLiteral("8");

struct StopBitsEntry {
    const char* text;
    StopBits stopBits;
};
const std::array<StopBitsEntry, 3> kStopBits = {{
    {"1", StopBits::One},
    {"1,5", StopBits::OneAndHalf},
    {"2", StopBits::Two},
}};

struct ParityEntry {
    const char* text;
    Parity parity;
};
// In the order the box lists them; "Nenhuma" is the initial choice.
const std::array<ParityEntry, 5> kParities = {{
    {"Par", Parity::Even},
    {"Marca", Parity::Mark},
    {"Nenhuma", Parity::None},
    {"Ímpar", Parity::Odd},
    {"Espaço", Parity::Space},
}};
const QString kInitialParity = QStringLiteral("Nenhuma");

const QString kNoFlowControl = QStringLiteral("Nenhum");

QStringList portEntries() {
    QStringList entries;
    for (int n = 1; n <= kNamedPorts; ++n) {
        entries << port::portLabel(n);
    }
    entries << QString();
    return entries;
}

template <typename Table>
QStringList textsOf(const Table& table) {
    QStringList texts;
    for (const auto& entry : table) {
        texts << QString::fromUtf8(entry.text);
    }
    return texts;
}

void fill(QComboBox* box, const QStringList& entries, const QString& initialText) {
    box->clear();
    box->addItems(entries);
    box->setCurrentIndex(box->findText(initialText));
}

// The position of the entry whose text is the box's text, or -1.
int chosenEntry(const QComboBox* box) {
    return box->findText(box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
}

bool isDevicePath(const QString& text) {
#ifdef Q_OS_WIN
    Q_UNUSED(text);
    return false;
#else
    return text.startsWith(u'/');
#endif
}

void applyPort(const QComboBox* box, port::TVaCustomComm& port) {
    const int entry = chosenEntry(box);
    if (entry < 0 && isDevicePath(box->currentText())) {
        port.SetDeviceName(box->currentText());
        return;
    }
    port.SetPortNum(entry + 1);
}

void applyDataBits(const QComboBox* box, port::TVaCustomComm& port) {
    const int entry = chosenEntry(box);
    if (entry >= 0) {
        port.SetDatabits(kFewestDataBits + entry);
    }
}

void applyStopBits(const QComboBox* box, port::TVaCustomComm& port) {
    const int entry = chosenEntry(box);
    if (entry >= 0) {
        port.SetStopbits(kStopBits.at(entry).stopBits);
    }
}

void applyParity(const QComboBox* box, port::TVaCustomComm& port) {
    const int entry = chosenEntry(box);
    if (entry >= 0) {
        port.SetParity(kParities.at(entry).parity);
    }
}

}  // namespace

void fillPortBoxes(const PortBoxes& boxes) {
    fill(boxes.portNumber, portEntries(), port::portLabel(kInitialPort));
    fill(boxes.baud, kRates, kInitialRate);
    fill(boxes.dataBits, kDataBits, kInitialDataBits);
    fill(boxes.stopBits, textsOf(kStopBits), QStringLiteral("1"));
    fill(boxes.parity, textsOf(kParities), kInitialParity);
    fill(boxes.flow, {kNoFlowControl}, kNoFlowControl);
}

void applyPortBoxes(const PortBoxes& boxes, port::TVaCustomComm& port) {
    applyPort(boxes.portNumber, port);
    port.SetUserBaudrate(rateFromText(boxes.baud->currentText()));
    applyDataBits(boxes.dataBits, port);
    applyStopBits(boxes.stopBits, port);
    applyParity(boxes.parity, port);
}

}  // namespace relay::ui
