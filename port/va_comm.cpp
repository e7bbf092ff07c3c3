#include "port/va_comm.h"

#include <QSerialPort>
#include <cstring>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

#include "link/error.h"
#include "port/device_name.h"
#include "port/line_check.h"
#include "port/serial_errors.h"
#include "port/setting_names.h"
#include "port/wire_time.h"

namespace relay::port {
namespace {

using link::Error;

QSerialPort::Parity toQt(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return QSerialPort::OddParity;
        case Parity::Even:
            return QSerialPort::EvenParity;
        case Parity::Mark:
            return QSerialPort::MarkParity;
        case Parity::Space:
            return QSerialPort::SpaceParity;
        case Parity::None:
            break;
    }
    return QSerialPort::NoParity;
}

QSerialPort::StopBits toQt(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return QSerialPort::OneAndHalfStop;
        case StopBits::Two:
            return QSerialPort::TwoStop;
        case StopBits::One:
            break;
    }
    return QSerialPort::OneStop;
}

}  // namespace

TVaCustomComm::TVaCustomComm(QObject* parent)
    : link::SerialLine(parent), serial_(std::make_unique<QSerialPort>()) {
    connect(serial_.get(), &QSerialPort::readyRead, this, &TVaCustomComm::onReadyRead);
    // Queued: the port may only be closed once QSerialPort has left its own notifier.
    connect(
        serial_.get(), &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { onError(error); }, Qt::QueuedConnection);
}

TVaCustomComm::~TVaCustomComm() = default;

void TVaCustomComm::SetPortNum(int portNumber) {
    portNumber_ = portNumber;
    explicitDevice_.clear();
}

void TVaCustomComm::SetDeviceName(const QString& device) {
    portNumber_ = 0;
    explicitDevice_ = device;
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

QString TVaCustomComm::Device() const {
    return explicitDevice_.isEmpty() ? deviceForPort(portNumber_) : explicitDevice_;
}

bool TVaCustomComm::Active() const {
    return serial_->isOpen();
}

// "porta Com 7 (/dev/ttyS6)", "porta /dev/ttyUSB0"
QString TVaCustomComm::portPhrase() const {
    if (!explicitDevice_.isEmpty()) {
        return QStringLiteral("porta %1").arg(explicitDevice_);
    }
    return QStringLiteral("porta %1 (%2)").arg(portLabel(portNumber_), Device());
}

void TVaCustomComm::Open() {
    if (Active()) {
        throw Error(QStringLiteral("A %1 já está aberta.").arg(portPhrase()));
    }
    const QString device = Device();
    if (device.isEmpty()) {
        throw Error(
            QStringLiteral("Nenhuma porta foi escolhida: escolha uma porta da lista "
                           "\"Número da Porta\" ou digite o caminho do dispositivo."));
    }
    if (settings_.baudRate <= 0) {
        failOpen(QStringLiteral("%1 não é válida (use um número inteiro positivo de bits por "
                                "segundo)")
                     .arg(rateText(settings_.baudRate)));
    }
    if (settings_.dataBits < 5 || settings_.dataBits > 8) {
        failOpen(QStringLiteral("o sistema não oferece %1 bits de dados (use 5 a 8)")
                     .arg(settings_.dataBits));
    }
    openDevice(device);
    applySettings();
}

void TVaCustomComm::failOpen(const QString& reason) {
    throw Error(QStringLiteral("Não foi possível abrir a %1: %2.").arg(portPhrase(), reason));
}

void TVaCustomComm::openDevice(const QString& device) {
    serial_->setPortName(device);
    if (!serial_->open(QIODevice::ReadWrite)) {
        throw Error(describeFailure(QStringLiteral("Não foi possível abrir a %1").arg(portPhrase()),
                                    serial_->error(), serial_->errorString()));
    }
}

// Each setting is checked on its own, so that the message names the one the system refused.
void TVaCustomComm::applySettings() {
    const auto refuse = [this](const QString& setting) {
        const QString systemText = serial_->errorString();
        serial_->close();
        failOpen(QStringLiteral("o sistema não aceita %1 [%2]").arg(setting, systemText));
    };
    if (!serial_->setBaudRate(settings_.baudRate)) {
        refuse(rateText(settings_.baudRate));
    }
    if (!serial_->setDataBits(static_cast<QSerialPort::DataBits>(settings_.dataBits))) {
        refuse(dataBitsText(settings_.dataBits));
    }
    if (!serial_->setStopBits(toQt(settings_.stopBits))) {
        refuse(stopBitsText(settings_.stopBits));
    }
    if (!serial_->setParity(toQt(settings_.parity))) {
        refuse(parityText(settings_.parity));
    }
    if (!serial_->setFlowControl(QSerialPort::NoFlowControl)) {
        refuse(QStringLiteral("desligar o controle de fluxo"));
    }
    if (const QString dropped = settingNotHeld(serial_->handle(), settings_); !dropped.isEmpty()) {
        serial_->close();
        failOpen(QStringLiteral("o dispositivo não aceita %1").arg(dropped));
    }
    // Modem lines: a pseudo-terminal has none and refuses; a real port holds them off.
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    serial_->clearError();
}

void TVaCustomComm::Close() {
    if (serial_->isOpen()) {
        serial_->close();
    }
}

void TVaCustomComm::WriteText(const QByteArray& text) {
    if (!Active()) {
        throw Error(
            QStringLiteral("Não foi possível enviar o comando: a porta não está aberta. "
                           "Escolha a porta e clique em \"Abrir\"."));
    }
    if (serial_->write(text) != text.size()) {
        throw Error(describeFailure(
            QStringLiteral("Não foi possível enviar o comando pela %1").arg(portPhrase()),
            serial_->error(), serial_->errorString()));
    }
    // QSerialPort hands bytes to the device from its event loop; put them on the line now,
    // before the reply's wait begins.
    serial_->flush();
}

int TVaCustomComm::ReadBufUsed() const {
    return static_cast<int>(received_.size());
}

int TVaCustomComm::ReadBuf(char* buffer, int count) {
    const int taken = std::min(count, ReadBufUsed());
    if (taken <= 0) {
        return 0;
    }
    std::memcpy(buffer, received_.constData(), static_cast<size_t>(taken));
    received_.remove(0, taken);
    return taken;
}

void TVaCustomComm::ReceiveNow() {
    if (Active()) {
        serial_->waitForReadyRead(0);
    }
}

std::chrono::microseconds TVaCustomComm::TransmitTime(qsizetype bytes) const {
    return wireTime(settings_, bytes);
}

void TVaCustomComm::onReadyRead() {
    const QByteArray chunk = serial_->readAll();
    if (chunk.isEmpty()) {
        return;
    }
    received_ += chunk;
    emit OnRxChar(static_cast<int>(chunk.size()));
}

// Whether the device behind an open port has hung up. A read that fails on a hung-up tty
// (a pseudo-terminal whose other end closed, a USB adapter pulled out) can reach
// QSerialPort as a plain ReadError, with its read notifier firing again and again; the
// descriptor's poll state tells a gone device from a passing failure.
bool TVaCustomComm::deviceHungUp() const {
#ifdef Q_OS_UNIX
    pollfd state{static_cast<int>(serial_->handle()), POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void TVaCustomComm::onError(int error) {
    if (!serial_->isOpen()) {
        return;
    }
    const bool gone =
        error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && deviceHungUp());
    if (!gone) {
        return;
    }
    // The system's text is only telling for a resource error; after a failed read it names
    // whatever call failed last.
    const QString systemText =
        error == QSerialPort::ResourceError ? serial_->errorString() : QString();
    received_ += serial_->readAll();
    serial_->close();
    emit Lost(describeFailure(QStringLiteral("A %1 foi fechada").arg(portPhrase()),
                              QSerialPort::ResourceError, systemText));
}

}  // namespace relay::port
