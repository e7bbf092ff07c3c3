/*
 * Turns a port number or a typed address into what a test opens on loopback. The text
 * loopbackAddress() builds is what networkLine() and choosePort() take, each passing it through
 * the settings code before making a line or setting up a port component.
 */
#include "support/network_addresses.h"

#include <QTcpServer>

#include "port/va_comm.h"
#include "settings/network_address_text.h"
#include "settings/port_choice.h"
#include "settings/port_setup.h"

namespace relay::testing {

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // The listener closes on return, so the number is free again but not reserved.
    return server.serverPort();
}

QString loopbackAddress(Scheme scheme, quint16 port, const QString& query) {
    const QString name =
        scheme == Scheme::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp");
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(name).arg(port).arg(query);
}

std::unique_ptr<port::NetworkLine> networkLine(const QString& address,
                                               port::NetworkLine::Limits limits,
                                               const port::PortSettings& settings) {
    const settings::AddressReading reading = settings::readNetworkAddress(address);
    // The address must be one that readNetworkAddress() can read, since its result is dereferenced
    // here.
    return std::make_unique<port::NetworkLine>(*reading.address, settings, limits);
}

void choosePort(port::TVaCustomComm& port, const QString& address,
                const port::PortSettings& settings) {
    const settings::PortChoice choice = settings::choosePort(address);
    choice.requireUsable();
    settings::setUpPort(port, choice, settings.baudRate,
                        {settings.dataBits, settings.parity, settings.stopBits});
}

}  // namespace relay::testing
