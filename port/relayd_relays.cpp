#include "port/relayd_relays.h"

#include <QJsonObject>
#include <QJsonValue>

namespace relay::port {

namespace {
constexpr qsizetype kMostNameCharacters = 40;
}  // namespace

RelaydRelays readRelays(const QJsonArray& relays) {
    RelaydRelays read{};
    for (const QJsonValue& relay : relays) {
        const int number = relay[u"relay"].toInt();
        if (number < 1 || number > 7) {
            continue;
        }
        RelaydRelay& kept = read[static_cast<size_t>(number - 1)];
        if (relay[u"on"].isBool()) {
            kept.on = relay[u"on"].toBool();
        }
        kept.name = relay[u"name"].toString().left(kMostNameCharacters);
    }
    return read;
}

}  // namespace relay::port
