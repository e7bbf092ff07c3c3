/*
 * Stores the chosen port and settings, and builds a new line from them at each Open(). The line is
 * held in opening_ while it opens and moves to line_ once it has succeeded; writing, reading and
 * timing calls are then passed on to it. When another opening replaces it, its unread bytes move
 * to leftover_, which is read before the new line's queue. A closed line stays in line_, so its
 * bytes can still be read.
 */
#include "port/va_comm.h"

#include "link/error.h"
#include "platform/device_name.h"
#include "port/local_serial_line.h"
#include "port/network_line.h"
#include "port/setting_names.h"

namespace relay::port {

using link::Error;

TVaCustomComm::TVaCustomComm(QObject* parent) : link::SerialLine(parent) {}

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

// The pointer alone is not enough, since line_ is kept after the line has closed.
bool TVaCustomComm::Active() const {
    return line_ != nullptr && line_->Active();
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

// All refusals come before dropLine(), so a call that fails a check leaves the last line and its
// unread bytes where they were.
void TVaCustomComm::Open() {
    if (Active()) {
        throw Error(QStringLiteral("A %1 já está aberta.").arg(portPhrase()));
    }
    if (opening_ != nullptr) {
        throw Error(QStringLiteral("A %1 já está sendo aberta.").arg(portPhrase()));
    }
    if (Device().isEmpty()) {
        throw Error(
            QStringLiteral("Nenhuma porta foi escolhida: escolha uma porta da lista "
                           "\"Número da Porta\" ou digite o caminho do dispositivo."));
    }
    checkSettings();
    // From here on the old line is gone even if the new one fails to open; line_ then stays null,
    // and the unread bytes wait in leftover_.
    dropLine();
    PortLine* line = makeLine();
    // Set before the call because a network line runs the event loop while it waits: Close() needs
    // the pointer to end the wait, and a second Open() must find it and refuse.
    opening_ = line;
    try {
        line->Open();
    } catch (...) {
        // Cleared before the delete so that opening_ is not left pointing to a destroyed line; the
        // same exception then goes on to the caller.
        opening_ = nullptr;
        delete line;
        throw;
    }
    opening_ = nullptr;
    line_ = line;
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
    throw Error(QStringLiteral("Não foi possível abrir a %1: %2.").arg(portPhrase(), reason));
}

PortLine* TVaCustomComm::makeLine() {
    PortLine* line = nullptr;
    if (address_) {
        line = new NetworkLine(*address_, settings_, this);
    } else {
        line = new LocalSerialLine(Device(), portPhrase(), settings_, this);
    }
    // Signals are forwarded to the component's own, so listeners connect once and keep hearing
    // each new line. This is done before the line opens, so what it signals during the opening is
    // passed on as well.
    connect(line, &link::SerialLine::OnRxChar, this, &link::SerialLine::OnRxChar);
    connect(line, &link::SerialLine::Lost, this, &link::SerialLine::Lost);
    return line;
}

// The line of the last opening goes when the next one opens; bytes it received that the
// exchange has not taken yet stay first in the queue. It may be inside one of its own
// signals, so it is deleted from the event loop.
void TVaCustomComm::dropLine() {
    if (line_ == nullptr) {
        return;
    }
    // Closed first, then cut off from this object, so that a line on its way out cannot report
    // events as if it were the new one. The loop empties its queue in pieces: 10000 bytes go as
    // 4096, 4096 and 1808 when each read fills the chunk.
    line_->Close();
    line_->disconnect(this);
    while (line_->ReadBufUsed() > 0) {
        char chunk[4096];
        leftover_.append(chunk, line_->ReadBuf(chunk, int(sizeof chunk)));
    }
    line_->deleteLater();
    line_ = nullptr;
}

// A network line's opening waits for its server with the event loop running; closing
// then (the window closing) ends that wait.
void TVaCustomComm::Close() {
    // Only asks the line to stop; Open() clears opening_ itself once its waiting call returns or
    // throws.
    if (opening_ != nullptr) {
        opening_->Close();
    }
    if (line_ != nullptr) {
        line_->Close();
    }
}

void TVaCustomComm::WriteText(const QByteArray& text) {
    if (!Active()) {
        throw Error(
            QStringLiteral("Não foi possível enviar o comando: a porta não está aberta. "
                           "Escolha a porta e clique em \"Abrir\"."));
    }
    line_->WriteText(text);
}

int TVaCustomComm::ReadBufUsed() const {
    return int(leftover_.size()) + (line_ == nullptr ? 0 : line_->ReadBufUsed());
}

// One call does not cross from the leftovers into the line's queue. With 3 bytes left over and 5
// in the line, ReadBufUsed() says 8 but the first call gives at most 3, so a caller that wants
// them all must call again.
int TVaCustomComm::ReadBuf(char* buffer, int count) {
    if (!leftover_.isEmpty()) {
        return takeFront(leftover_, buffer, count);
    }
    return line_ == nullptr ? 0 : line_->ReadBuf(buffer, count);
}

void TVaCustomComm::ReceiveNow() {
    if (line_ != nullptr) {
        line_->ReceiveNow();
    }
}

// Zero before the first successful opening, as there is no line to ask.
std::chrono::microseconds TVaCustomComm::TransmitTime(qsizetype bytes) const {
    return line_ == nullptr ? std::chrono::microseconds{} : line_->TransmitTime(bytes);
}

std::chrono::milliseconds TVaCustomComm::ReplyWait() const {
    return line_ == nullptr ? std::chrono::milliseconds{} : line_->ReplyWait();
}

}  // namespace relay::port
