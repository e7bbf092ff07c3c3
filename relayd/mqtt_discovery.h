#pragma once
// Home Assistant's MQTT discovery of one board (retained configs, JSON). The board is one
// device, "Placa de relés <board>", identified as "<node>_<board>" (mqtt_topics.h says what
// the node is), with relay-panel's version and the web page as its configuration URL; every
// entity names relay-panel as its origin and is named as Home Assistant shows it after the
// device's name, with an object_id for a stable entity id:
//
//   <discovery>/switch/<node>/<board>_<n>/config        relay n: "Relé n" or its name
//   <discovery>/number/<node>/<board>_<n>_ms/config     relay n's timing (ms) for its ON
//   <discovery>/button/<node>/<board>_all_on/config     "Liga todos"
//   <discovery>/button/<node>/<board>_all_off/config    "Desliga todos"
//   <discovery>/button/<node>/<board>_read/config       "Estado"
//   <discovery>/select/<node>/<board>_power_up/config   the power-up state
//   <discovery>/binary_sensor/<node>/<board>_port/config   the port open (connectivity,
//                                                       diagnostic), with the attributes
//
// Every entity but the port's is unavailable while the port is not open; the port's sensor
// is itself the availability topic. A relay's name goes into payloads only, JSON-escaped,
// never into a topic or an id: renaming a relay keeps its entity.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include "relayd/config.h"
#include "relayd/mqtt_config.h"
#include "relayd/mqtt_topics.h"

namespace relay::relayd {

struct DiscoveryEntry {
    QString topic;
    QByteArray payload;
};

class MqttDiscovery {
public:
    MqttDiscovery(const MqttConfig& config, const QString& board);

    // Every entity's config, the relays titled after `names`; none without a discovery prefix.
    QList<DiscoveryEntry> entries(const RelayNames& names) const;
    // Every entity's topic, as entries() gives them.
    QStringList topics() const;

private:
    QJsonObject common(const QString& name, const QString& id) const;
    QString topic(const QString& platform, const QString& entity) const;

    MqttTopics topics_;
    QString swVersion_;
    QString pageUrl_;
};

// The web page's address as another machine on the network reaches it: the first of the
// server's host_names, else the address listened on (this machine's name for an "any"
// address), with the port listened on.
QString discoveryPageUrl(const ServerConfig& server, quint16 port);

}  // namespace relay::relayd
