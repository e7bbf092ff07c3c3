#pragma once
// Which port a typed port text names: the rule of "Número da Porta", used as well for the
// command line's --port.
//
// - A text that is an entry ("Com 1" to "Com 25", or the empty last entry) is that port
//   number.
// - Otherwise blanks at both ends are dropped, and the rest is tried again as an entry,
//   also written in another case or spacing ("COM7", "com 7", "Com7" are "Com 7").
// - A text that then starts with "rfc2217://" or "tcp://" (in any case) is a board on the
//   network (network_address.h), or, when the rest is no valid address, refused with a
//   message naming what is wrong.
// - On systems whose ports are device files, a text that then starts with "/" is a device
//   path, opened as it stands (`/dev/ttyUSB0`, `/dev/serial/by-id/...`). On Windows a
//   COM name (`COM3`, `com42`, `\\.\COM12`, any case) is that COM port, and so is a
//   number beyond the list written as an entry ("Com 27", "com 42").
// - Anything else names no port. A text left empty by the blanks gives port number 0,
//   which the port refuses when it opens ("Nenhuma porta foi escolhida"). A name without
//   its folder (`ttyUSB0`) is refused with a message naming the text and a path to
//   type instead (`/dev/ttyUSB0`); the port number is 0 then as well.

#include <QString>
#include <optional>

#include "port/network_address.h"

namespace relay::port {
class TVaCustomComm;
}

namespace relay::settings {

struct PortChoice {
    int portNumber = 0;                           // when `device` is empty
    QString device;                               // a device path, used as it stands
    std::optional<port::NetworkAddress> address;  // a board on the network
    QString refusal;  // why the text names no port; empty when it names one

    static PortChoice numbered(int portNumber) { return {portNumber, {}, {}, {}}; }
    static PortChoice devicePath(const QString& device) { return {0, device, {}, {}}; }
    static PortChoice refused(const QString& refusal) { return {0, {}, {}, refusal}; }

    // Sets the port number, the device path or the address on the component (port number 0 when the
    // text was refused).
    void applyTo(port::TVaCustomComm& port) const;
    // Raises link::Error with the refusal, if there is one.
    void requireUsable() const;
};

PortChoice choosePort(const QString& text);

}  // namespace relay::settings
