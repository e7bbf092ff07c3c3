/*
 * Hands a port choice, a rate and a framing to the component's setters.
 */
#include "settings/port_setup.h"

#include "port/va_comm.h"

namespace relay::settings {

void setUpPort(port::TVaCustomComm& port, const PortChoice& choice, int rate,
               const Framing& framing) {
    // A refusal raises nothing here; requireUsable() does that.
    choice.applyTo(port);
    port.SetUserBaudrate(rate);
    port.SetDatabits(framing.dataBits);
    port.SetStopbits(framing.stopBits);
    port.SetParity(framing.parity);
}

}  // namespace relay::settings
