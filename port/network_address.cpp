/*
 * Renders a network address as URL text, which the message phrase then embeds.
 */
#include "port/network_address.h"

namespace relay::port {

QString NetworkAddress::text() const {
    const QString scheme =
        protocol == Protocol::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp");
    // A colon marks an IPv6 host; the brackets keep its colons apart from the one before the port.
    const QString shownHost = host.contains(u':') ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(port);
}

QString NetworkAddress::phrase() const {
    return QStringLiteral("porta %1 (servidor %2, porta TCP %3)").arg(text(), host).arg(port);
}

}  // namespace relay::port
