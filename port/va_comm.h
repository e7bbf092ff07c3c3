#pragma once
// The port component. Settings and the port to open are stored by the Set... calls and take
// effect at the next Open(); Open() either gives a port that is usable with exactly those
// settings or throws link::Error with a message for the operator, never silently using
// another value.
//
// The port is a local serial device (by number or path; local_serial_line.h) or a board
// served over the network (network_address.h, network_line.h): each opening builds the line
// for what was chosen, and the exchange talks to that line itself (line(), the line of the
// last opening; before the first, a line that is not open). Either kind keeps its received
// bytes until the exchange takes them, closes itself when it fails while open and raises
// Lost once; "Abrir" then opens afresh. Bytes that the last line received and the exchange
// has not taken yet go first in the queue of the line that an opening brings.

#include <QString>
#include <optional>

#include "link/serial_line.h"
#include "port/network_address.h"
#include "port/port_line.h"
#include "port/port_settings.h"

namespace relay::port {

class TVaCustomComm : public link::LineSource {
    Q_OBJECT

public:
    explicit TVaCustomComm(QObject* parent = nullptr);
    ~TVaCustomComm() override;

    // The port by number (see device_name.h); 0 means no port chosen.
    void SetPortNum(int portNumber);
    // A device path used as it stands, in place of a port number.
    void SetDeviceName(const QString& device);
    // A board on the network, in place of a port number.
    void SetNetworkAddress(const NetworkAddress& address);
    void SetUserBaudrate(int rate);
    void SetDatabits(int bits);
    void SetStopbits(StopBits stopBits);
    void SetParity(Parity parity);

    int PortNum() const { return portNumber_; }
    // The device path, or the network address ("rfc2217://host:4001").
    QString Device() const;
    const PortSettings& Settings() const { return settings_; }

    void Open();
    // Open() without a wait: OpenEnded comes once with the opening's failure (empty: open),
    // before BeginOpen() returns for a local device, from the event loop for a network one.
    void BeginOpen();
    void Close();
    bool Active() const;
    // Whether an opening is in progress: a network port's, from BeginOpen() until OpenEnded
    // (or within Open()), while the event loop runs and a click can come.
    bool Opening() const { return opening_ != nullptr; }

    link::SerialLine& line() override { return *line_; }

signals:
    void OpenEnded(const QString& failure);

private:
    QString portPhrase() const;
    void checkBeforeOpening() const;
    void checkSettings() const;
    void failOpen(const QString& reason) const;
    PortLine* makeLine();
    void takeLine(PortLine* line);

    int portNumber_ = 0;
    QString explicitDevice_;
    std::optional<NetworkAddress> address_;
    PortSettings settings_;
    PortLine* line_ = nullptr;     // a child; the last one opened, kept for its queue
    PortLine* opening_ = nullptr;  // the line being opened, while it waits for its server
};

// The component as the window owns it.
class TVaComm final : public TVaCustomComm {
    Q_OBJECT

public:
    using TVaCustomComm::TVaCustomComm;
};

}  // namespace relay::port
