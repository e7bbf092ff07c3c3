#pragma once
// Reading a network address as typed in the port box or given to relayctl --port
// (port/network_address.h gives the forms), and its reply wait as typed.

#include <QString>
#include <chrono>
#include <optional>

#include "port/network_address.h"

namespace relay::settings {

// Whether the text starts with one of the schemes: it is then an address or a mistake in
// one, never a device.
bool isNetworkAddressText(const QString& text);

struct AddressReading {
    std::optional<port::NetworkAddress> address;
    QString refusal;  // for the operator, naming the text and what is wrong with it
};
AddressReading readNetworkAddress(const QString& text);

// A reply wait in milliseconds as typed ("250"); none when it is no whole number in range.
std::optional<std::chrono::milliseconds> replyWaitFromText(const QString& text);

}  // namespace relay::settings
