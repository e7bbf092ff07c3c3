/*
 * Builds the path and body of a call from a relay code or a mode and sends nothing. The paths have
 * no leading slash, so whoever sends them adds it.
 */
#include "port/relayd_call.h"

#include <QRegularExpression>

#include "link/command_set.h"

namespace relay::port {
namespace {

QString relayPath(int relayCode, const char* action) {
    const QString relay =
        relayCode == link::kAllRelays ? QStringLiteral("all") : QString::number(relayCode);
    return QStringLiteral("relays/%1/%2").arg(relay, QLatin1String(action));
}

}  // namespace

RelaydCall switchOnCall(int relayCode, int ms) {
    if (relayCode == link::kAllRelays) {
        return {relayPath(relayCode, "on"), {}};
    }
    // A timing of 0 is still written, as {"ms": 0}, rather than left out.
    return {relayPath(relayCode, "on"), {{QStringLiteral("ms"), ms}}};
}

RelaydCall switchOffCall(int relayCode) {
    return {relayPath(relayCode, "off"), {}};
}

RelaydCall stateQueryCall(int relay) {
    return {relayPath(relay, "read"), {}};
}

RelaydCall readCall() {
    return {QStringLiteral("read"), {}};
}

RelaydCall powerUpCall(link::PowerUpMode mode) {
    return {QStringLiteral("power-up"), {{QStringLiteral("mode"), link::powerUpWord(mode)}}};
}

bool isBoardName(const QString& name) {
    // Anchored, so that a valid run inside a longer name does not match; static, so that the
    // pattern is built once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,64}")));
    return pattern.match(name).hasMatch();
}

}  // namespace relay::port
