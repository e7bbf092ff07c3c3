#pragma once
// A port set up from its settings as a configuration or a command line gives them: which
// port (port_choice.h), the rate and the framing (framing_text.h), handed to the port
// component in this order: port, rate, data bits, stop bits, parity. Nothing is opened and
// nothing is checked here; a refused port text reaches the component as port number 0,
// which its opening refuses. The window sets its port from its boxes instead
// (ui/port_boxes.h), where a box without a chosen entry leaves its parameter as it was.

#include "settings/framing_text.h"
#include "settings/port_choice.h"

namespace relay::port {
class TVaCustomComm;
}

namespace relay::settings {

void setUpPort(port::TVaCustomComm& port, const PortChoice& choice, int rate,
               const Framing& framing);

}  // namespace relay::settings
