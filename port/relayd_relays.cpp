/*
 * Turns a JSON list of relays into an array indexed by relay number, so the order of the entries
 * does not matter and a relay not listed keeps its defaults.
 */
#include "port/relayd_relays.h"

#include <QJsonObject>
#include <QJsonValue>

namespace relay::port {

QString boundRelayName(const QString& name) {
    qsizetype end = 0;
    for (int kept = 0; kept < kMostRelayNameChars && end < name.size(); ++kept) {
        // A surrogate pair counts as one character: 40 of them keep 80 UTF-16 units.
        const bool pair = name.at(end).isHighSurrogate() && end + 1 < name.size() &&
                          name.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return name.left(end);
}

RelaydRelays readRelays(const QJsonArray& relays) {
    RelaydRelays read{};
    for (const QJsonValue& relay : relays) {
        // A missing number reads as 0 and is passed by.
        const int number = relay[u"relay"].toInt();
        if (number < 1 || number > link::kRelayCount) {
            continue;
        }
        RelaydRelay& kept = read[static_cast<size_t>(number - 1)];
        if (relay[u"on"].isBool()) {
            kept.on = relay[u"on"].toBool();
        }
        kept.name = boundRelayName(relay[u"name"].toString());
    }
    return read;
}

}  // namespace relay::port
