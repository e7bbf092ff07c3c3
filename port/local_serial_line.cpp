#include "port/local_serial_line.h"

#include <QSerialPort>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/error.h"
#include "link/system_text.h"
#include "platform/exclusive_use.h"
#include "platform/hang_up.h"
#include "platform/line_check.h"
#include "platform/line_write.h"
#include "platform/open_diagnosis.h"
#include "platform/system_seams.h"
#include "platform/unread_input.h"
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

// How long a write may wait with the device taking no byte before it counts as stuck. A
// driver takes bytes as its buffer (a few KiB) drains at the line rate, and a USB adapter
// in whole transfers, so the bound allows a full buffer's wire time and a second more.
std::chrono::milliseconds writeStallLimit(const PortSettings& settings) {
    constexpr qint64 kDriverBuffer = 4096;
    const qint64 parityBits = settings.parity == Parity::None ? 0 : 1;
    const qint64 stopBits = settings.stopBits == StopBits::One ? 1 : 2;
    const qint64 bitsPerCharacter = 1 + settings.dataBits + parityBits + stopBits;
    const qint64 rate = std::max(settings.baudRate, 1);
    return std::chrono::milliseconds(1000 + kDriverBuffer * bitsPerCharacter * 1000 / rate);
}

// Which chosen setting the open device does not hold, named for a message; empty when it
// holds them all (or when the system gives no way to tell).
QString settingNotHeld(QSerialPort& serial, const PortSettings& chosen) {
    const platform::LineFraming framing{static_cast<QSerialPort::DataBits>(chosen.dataBits),
                                        toQt(chosen.parity), toQt(chosen.stopBits)};
    switch (platform::settingNotHeld(serial, framing)) {
        case platform::UnheldSetting::DataBits:
            return dataBitsText(chosen.dataBits);
        case platform::UnheldSetting::Parity:
            return parityText(chosen.parity);
        case platform::UnheldSetting::StopBits:
            return stopBitsText(chosen.stopBits);
        case platform::UnheldSetting::None:
            break;
    }
    return {};
}

}  // namespace

LocalSerialLine::LocalSerialLine(const QString& device, const QString& phrase,
                                 const PortSettings& settings, QObject* parent)
    : LocalSerialLine(device, phrase, settings, Limits{}, parent) {}

LocalSerialLine::LocalSerialLine(const QString& device, const QString& phrase,
                                 const PortSettings& settings, Limits limits, QObject* parent)
    : PortLine(parent),
      serial_(std::make_unique<QSerialPort>()),
      device_(device),
      phrase_(phrase),
      settings_(settings),
      limits_(limits),
      poll_([this] { onReadyRead(); }) {
    connect(serial_.get(), &QSerialPort::readyRead, this, &LocalSerialLine::onReadyRead);
    // Queued: the port may only be closed once QSerialPort has left its own notifier.
    connect(
        serial_.get(), &QSerialPort::errorOccurred, this,
        [this](QSerialPort::SerialPortError error) { onError(error); }, Qt::QueuedConnection);
}

LocalSerialLine::~LocalSerialLine() = default;

bool LocalSerialLine::Active() const {
    return serial_->isOpen();
}

void LocalSerialLine::Open() {
    openDevice();
    applySettings();
    writeStallLimit_ = limits_.writeStall.value_or(writeStallLimit(settings_));
    poll_.start();
}

void LocalSerialLine::failOpen(const QString& reason) {
    throw Error(describeReason(failureHead(Failure::Open, phrase_), reason));
}

void LocalSerialLine::openDevice() {
    const QString& device = device_;
    const QString what = failureHead(Failure::Open, phrase_);
    if (const platform::OpenProblem locked = platform::findLiveLockOfAnother(device);
        locked.kind != platform::OpenProblem::Kind::Unknown) {
        throw Error(describeOpenFailure(what, locked, QSerialPort::PermissionError, {}));
    }
    serial_->setPortName(device);
    if (!serial_->open(QIODevice::ReadWrite)) {
        throw Error(describeOpenFailure(what, platform::findOpenProblem(device), serial_->error(),
                                        serial_->errorString()));
    }
    if (platform::takeExclusiveUse(*serial_) == platform::ExclusiveUse::HeldByAnother) {
        serial_->close();
        failOpen(inUseReason());
    }
}

void LocalSerialLine::closeDevice() {
    poll_.stop();
    writer_.cancel();
    platform::releaseExclusiveUse(*serial_);
    serial_->close();
}

// Each setting is checked on its own, so that the message names the one the system refused.
void LocalSerialLine::applySettings() {
    const auto refuse = [this](const QString& setting) {
        const QString systemText = serial_->errorString();
        closeDevice();
        failOpen(link::withSystemText(QStringLiteral("o sistema não aceita %1").arg(setting),
                                      systemText));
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
    platform::settleParity(*serial_, toQt(settings_.parity));
    if (!serial_->setFlowControl(QSerialPort::NoFlowControl)) {
        refuse(QStringLiteral("desligar o controle de fluxo"));
    }
    if (const QString dropped = settingNotHeld(*serial_, settings_); !dropped.isEmpty()) {
        closeDevice();
        failOpen(QStringLiteral("o dispositivo não aceita %1").arg(dropped));
    }
    // Modem lines: a pseudo-terminal has none and refuses; a real port holds them off.
    serial_->setDataTerminalReady(false);
    serial_->setRequestToSend(false);
    serial_->clearError();
}

void LocalSerialLine::Close() {
    if (serial_->isOpen()) {
        closeDevice();
    }
}

void LocalSerialLine::WriteText(const QByteArray& text) {
    if (!Active()) {
        throw Error(notOpenMessage());
    }
    const platform::WriteOutcome outcome = writer_.write(*serial_, text, writeStallLimit_);
    if (outcome.systemError == 0) {
        return;
    }
    if (outcome.systemError == ECANCELED) {
        // Closed while the command was still going out ("Fechar", the window closing, the
        // device lost): what went is logged, the rest is dropped.
        throw link::WriteFailure(failureMessage(Failure::SendInterrupted, phrase_), outcome.handed);
    }
    // A device that hung up is closed here, before its read notifier can raise a Lost of
    // its own later. The loss is raised now, inside the write, so that the port's owners
    // (the window's buttons, a service's reopening) learn that the port is closed; the
    // exchange takes a loss inside a write as the write's one failure.
    if (deviceGone(serial_->error())) {
        hold(serial_->readAll());
        closeDevice();
        const QString message = describeSystemFailure(failureHead(Failure::SendAndClosed, phrase_),
                                                      outcome.systemError);
        emit Lost(message);
        throw link::WriteFailure(message, outcome.handed);
    }
    throw link::WriteFailure(
        describeSystemFailure(failureHead(Failure::Send, phrase_), outcome.systemError),
        outcome.handed);
}

void LocalSerialLine::ReceiveNow() {
    if (!Active()) {
        return;
    }
    if (platform::kWindowsCalls) {
        // Qt's Windows port has no wait that holds up under wine (its waitForReadyRead(0)
        // reports a time-out as an error): a read is started, and what it finds comes as
        // readyRead a moment later.
        onReadyRead();
        return;
    }
    if (platform::mayHoldUnreadBytes(*serial_)) {
        serial_->waitForReadyRead(0);
    }
}

std::chrono::microseconds LocalSerialLine::TransmitTime(qsizetype bytes) const {
    return wireTime(settings_, bytes);
}

// Exactly what the port holds: readAll() would take a block of the port's read size
// (32 KiB) for the few bytes of a reply, at every receive event.
void LocalSerialLine::onReadyRead() {
    const QByteArray chunk = serial_->read(serial_->bytesAvailable());
    if (chunk.isEmpty()) {
        return;
    }
    hold(chunk);
    emit OnRxChar(static_cast<int>(chunk.size()));
}

// See hang_up.h.
bool LocalSerialLine::deviceGone(int error) const {
    return platform::deviceGone(*serial_, error);
}

void LocalSerialLine::onError(int error) {
    if (!serial_->isOpen()) {
        return;
    }
    // Qt's Windows port reports a device that went away as an unknown error as well.
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError &&
        error != QSerialPort::UnknownError) {
        return;
    }
    if (!deviceGone(error)) {
        // A read that found nothing (another reader of the same tty was inside the tty's
        // read at that moment, or took the bytes first): QSerialPort reports EAGAIN as a
        // resource error and stops reading; reading again starts its notifier again.
        serial_->clearError();
        onReadyRead();
        return;
    }
    // The system's text is only telling for a resource error; after a failed read it names
    // whatever call failed last.
    const QString systemText =
        error == QSerialPort::ResourceError ? serial_->errorString() : QString();
    hold(serial_->readAll());
    closeDevice();
    emit Lost(describeFailure(failureHead(Failure::Closed, phrase_), QSerialPort::ResourceError,
                              systemText));
}

}  // namespace relay::port
