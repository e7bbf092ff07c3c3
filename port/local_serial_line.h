#pragma once
// A local serial device as the port component's line (port_line.h), over QSerialPort.
// Open() takes exclusive use of the device (see exclusive_use.h): a port that another
// program holds fails to open, saying so. The port always opens without flow control and
// with DTR and RTS held off (a device without modem lines, such as a pseudo-terminal,
// refuses that request; that is not an error).
//
// WriteText() hands the whole text to the system before returning, or throws
// link::WriteFailure saying how much of it went (see line_write.h); a device that hung up
// is closed by the failed write itself. A read that finds nothing (another reader of the
// same tty) is no failure; only a hang-up is. Where the system may not announce received
// bytes (Windows; see receive_poll.h), the line also looks for them on a short poll.
//
// A write waits for room for as long as the stall limit passes without any byte taken: a
// driver buffer's wire time at the chosen settings, and a second more (Limits).
//
// Received bytes are kept in the line's own queue until the exchange takes them, so bytes
// that came just before a failure are not lost with the port. When an open port fails (the
// adapter is unplugged) the line closes itself and raises Lost once.

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/line_write.h"
#include "platform/receive_poll.h"
#include "port/port_line.h"
#include "port/port_settings.h"

class QSerialPort;

namespace relay::port {

class LocalSerialLine final : public PortLine {
    Q_OBJECT

public:
    // The time limit a line keeps: the program's is the stall limit its settings give; a test
    // of what happens at the limit gives a shorter one rather than wait the program's.
    struct Limits {
        std::optional<std::chrono::milliseconds> writeStall;  // empty: the settings' own
    };

    // `phrase` names the port in messages: "porta Com 7 (/dev/ttyS6)".
    LocalSerialLine(const QString& device, const QString& phrase, const PortSettings& settings,
                    QObject* parent = nullptr);
    LocalSerialLine(const QString& device, const QString& phrase, const PortSettings& settings,
                    Limits limits, QObject* parent = nullptr);
    ~LocalSerialLine() override;

    void Open() override;
    void Close() override;
    bool Active() const override;

    void WriteText(const QByteArray& text) override;
    void ReceiveNow() override;
    std::chrono::microseconds TransmitTime(qsizetype bytes) const override;

private:
    void openDevice();
    void applySettings();
    void failOpen(const QString& reason);
    void closeDevice();
    void onReadyRead();
    void onError(int error);
    bool deviceGone(int error) const;

    std::unique_ptr<QSerialPort> serial_;
    QString device_;
    QString phrase_;
    PortSettings settings_;
    Limits limits_;
    std::chrono::milliseconds writeStallLimit_{0};
    platform::LineWriter writer_;
    platform::ReceivePoll poll_;
};

}  // namespace relay::port
