#pragma once
// The serial port component. Settings are stored by the Set... calls and take effect at the
// next Open(); Open() either gives a port that is usable with exactly those settings or
// throws link::Error with a message for the operator, never silently using another value.
// Open() takes exclusive use of the device (see exclusive_use.h): a port that another
// program holds fails to open, saying so. The port always opens without flow control and
// with DTR and RTS held off (a device without modem lines, such as a pseudo-terminal,
// refuses that request; that is not an error).
//
// WriteText() hands the whole text to the system before returning, or throws
// link::WriteFailure saying how much of it went (see line_write.h); a device that hung up
// is closed by the failed write itself. A read that finds nothing (another reader of the
// same tty) is no failure; only a hang-up is.
//
// Received bytes are kept in the component's own queue until the exchange takes them, so
// bytes that came just before a failure are not lost with the port. When an open port fails
// (the adapter is unplugged) the component closes itself and raises Lost once.

#include <QString>
#include <chrono>
#include <memory>

#include "link/serial_line.h"
#include "port/line_write.h"
#include "port/port_settings.h"

class QSerialPort;

namespace relay::port {

class TVaCustomComm : public link::SerialLine {
    Q_OBJECT

public:
    explicit TVaCustomComm(QObject* parent = nullptr);
    ~TVaCustomComm() override;

    // The port by number (see device_name.h); 0 means no port chosen.
    void SetPortNum(int portNumber);
    // A device path used as it stands, in place of a port number.
    void SetDeviceName(const QString& device);
    void SetUserBaudrate(int rate);
    void SetDatabits(int bits);
    void SetStopbits(StopBits stopBits);
    void SetParity(Parity parity);

    int PortNum() const { return portNumber_; }
    QString Device() const;
    const PortSettings& Settings() const { return settings_; }

    void Open();
    void Close();
    bool Active() const;

    void WriteText(const QByteArray& text) override;
    int ReadBufUsed() const override;
    int ReadBuf(char* buffer, int count) override;
    void ReceiveNow() override;
    std::chrono::microseconds TransmitTime(qsizetype bytes) const override;

private:
    QString portPhrase() const;
    void openDevice(const QString& device);
    void applySettings();
    void failOpen(const QString& reason);
    void closeDevice();
    void onReadyRead();
    void onError(int error);
    bool deviceGone(int error) const;

    std::unique_ptr<QSerialPort> serial_;
    int portNumber_ = 0;
    QString explicitDevice_;
    PortSettings settings_;
    QByteArray received_;
    std::chrono::milliseconds writeStallLimit_{0};
    LineWriter writer_;
};

// The component as the window owns it.
class TVaComm final : public TVaCustomComm {
    Q_OBJECT

public:
    using TVaCustomComm::TVaCustomComm;
};

}  // namespace relay::port
