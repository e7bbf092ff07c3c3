#pragma once
// The addresses of a test's own servers on 127.0.0.1, as an operator types them, and what a
// test opens on them: rfc2217:// speaks telnet with the COM-PORT-OPTION, tcp:// carries the
// board's bytes as they are (network_address.h). Each server helper (ser2net, a hostile
// server, a relay) names its ports; these build the address on a port and the line or port
// component on an address, the same way for every test.

#include <QString>
#include <memory>

#include "port/network_line.h"
#include "port/port_settings.h"

namespace relay::port {
class TVaCustomComm;
}

namespace relay::testing {

enum class Scheme { Rfc2217, Tcp };

// A loopback port nothing listens on: taken from the system, then let go.
quint16 freePort();

// "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT", with `query` after it ("?wait=400").
QString loopbackAddress(Scheme scheme, quint16 port, const QString& query = {});

// The line the port component makes for a typed address, with time limits of the test's own:
// what happens at a limit is the same whatever its length, and the program's would only make
// the test wait.
std::unique_ptr<port::NetworkLine> networkLine(const QString& address,
                                               port::NetworkLine::Limits limits,
                                               const port::PortSettings& settings = {});

// Sets the port component to a typed address, as "Número da Porta" does, and to `settings`.
void choosePort(port::TVaCustomComm& port, const QString& address,
                const port::PortSettings& settings = {});

}  // namespace relay::testing
