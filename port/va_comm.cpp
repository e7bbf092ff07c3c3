#include "port/va_comm.h"

#include "link/error.h"
#include "platform/device_name.h"
#include "port/local_serial_line.h"
#include "port/network_line.h"
#include "port/serial_errors.h"
#include "port/setting_names.h"

namespace relay::port {

using link::Error;

TVaCustomComm::TVaCustomComm(QObject* parent) : link::LineSource(parent) {
    takeLine(makeLine());
}

// Closes while the lines still exist: they are children, and QObject deletes them only after this
// destructor has run.
TVaCustomComm::~TVaCustomComm() {
    Close();
}

// Each of the three ways to choose a port clears the other two. An address left behind would win
// over the new number, because Device(), portPhrase() and makeLine() look at address_ first.
void TVaCustomComm::SetPortNum(int portNumber) {
    portNumber_ = portNumber;
    explicitDevice_.clear();
    address_.reset();
}

void TVaCustomComm::SetDeviceName(const QString& device) {
    portNumber_ = 0;
    explicitDevice_ = device;
    address_.reset();
}

void TVaCustomComm::SetNetworkAddress(const NetworkAddress& address) {
    portNumber_ = 0;
    explicitDevice_.clear();
    address_ = address;
}

void TVaCustomComm::SetUserBaudrate(int rate) {
    settings_.baudRate = rate;
}
void TVaCustomComm::SetDatabits(int bits) {
    settings_.dataBits = bits;
}
void TVaCustomComm::SetStopbits(StopBits stopBits) {
    settings_.stopBits = stopBits;
}
void TVaCustomComm::SetParity(Parity parity) {
    settings_.parity = parity;
}

// The order is address, then path, then number. Open() takes an empty result to mean that no port
// was chosen.
QString TVaCustomComm::Device() const {
    if (address_) {
        return address_->text();
    }
    return explicitDevice_.isEmpty() ? platform::deviceForPort(portNumber_) : explicitDevice_;
}

bool TVaCustomComm::Active() const {
    return line_->Active();
}

// "porta Com 7 (/dev/ttyS6)", "porta /dev/ttyUSB0",
// "porta rfc2217://host:4001 (servidor host, porta TCP 4001)"
QString TVaCustomComm::portPhrase() const {
    if (address_) {
        return address_->phrase();
    }
    if (!explicitDevice_.isEmpty()) {
        return QStringLiteral("porta %1").arg(explicitDevice_);
    }
    return QStringLiteral("porta %1 (%2)").arg(portLabel(portNumber_), Device());
}

void TVaCustomComm::Open() {
    checkBeforeOpening();
    line_->Close();
    PortLine* line = makeLine();
    opening_ = line;
    try {
        line->Open();
    } catch (...) {
        opening_ = nullptr;
        delete line;
        throw;
    }
    opening_ = nullptr;
    takeLine(line);
}

// The same checks as Open(), then the line's own opening, which may wait for its server;
// OpenEnded says how it ended.
void TVaCustomComm::BeginOpen() {
    try {
        checkBeforeOpening();
    } catch (const Error& error) {
        emit OpenEnded(error.message());
        return;
    }
    line_->Close();
    PortLine* line = makeLine();
    opening_ = line;
    connect(
        line, &PortLine::OpenEnded, this,
        [this, line](const QString& failure) {
            opening_ = nullptr;
            if (failure.isEmpty()) {
                takeLine(line);
            } else {
                line->deleteLater();  // it is inside its own signal
            }
            emit OpenEnded(failure);
        },
        Qt::SingleShotConnection);
    line->BeginOpen();
}

void TVaCustomComm::checkBeforeOpening() const {
    if (Active()) {
        throw Error(failureMessage(Failure::AlreadyOpen, portPhrase()));
    }
    if (opening_ != nullptr) {
        throw Error(failureMessage(Failure::AlreadyOpening, portPhrase()));
    }
    if (Device().isEmpty()) {
        throw Error(noPortChosenMessage());
    }
    checkSettings();
}

// Checks the rate before the data bits, and the first bad value decides the message. Both ends of
// the data-bits range are allowed.
void TVaCustomComm::checkSettings() const {
    if (settings_.baudRate <= 0) {
        failOpen(QStringLiteral("%1 não é válida (use um número inteiro positivo de bits por "
                                "segundo)")
                     .arg(rateText(settings_.baudRate)));
    }
    if (settings_.dataBits < kFewestOpenDataBits || settings_.dataBits > kMostOpenDataBits) {
        failOpen(QStringLiteral("o sistema não oferece %1 bits de dados (use %2 a %3)")
                     .arg(settings_.dataBits)
                     .arg(kFewestOpenDataBits)
                     .arg(kMostOpenDataBits));
    }
}

void TVaCustomComm::failOpen(const QString& reason) const {
    throw Error(describeReason(failureHead(Failure::Open, portPhrase()), reason));
}

PortLine* TVaCustomComm::makeLine() {
    if (address_) {
        return new NetworkLine(*address_, settings_, this);
    }
    return new LocalSerialLine(Device(), portPhrase(), settings_, this);
}

// The line of an opening replaces the last one, and takes over the bytes that it received
// and the exchange has not taken yet. The last line may be inside one of its own signals,
// so it is deleted from the event loop.
void TVaCustomComm::takeLine(PortLine* line) {
    connect(line, &link::SerialLine::OnRxChar, this, &link::LineSource::OnRxChar);
    connect(line, &link::SerialLine::Lost, this, &link::LineSource::Lost);
    if (line_ != nullptr) {
        line_->disconnect(this);
        line->takeOver(*line_);
        line_->deleteLater();
    }
    line_ = line;
}

// A network line's opening waits for its server with the event loop running; closing
// then (the window closing) ends that wait.
void TVaCustomComm::Close() {
    if (opening_ != nullptr) {
        opening_->Close();
    }
    line_->Close();
}

}  // namespace relay::port
