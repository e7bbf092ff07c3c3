#pragma once
// A board's MQTT topics and payloads, under the configured prefix (mqtt_config.h):
//
//   <prefix>/<board>/relay/<n>/set     ON, OFF or {"state":"ON","ms":500} (n is 1 to 7);
//                                      "ms" (0 to 3600000) is the timing field of a switch-on
//   <prefix>/<board>/relay/<n>/state   ON or OFF as the board's last reading said; retained
//   <prefix>/<board>/availability      online while relayd is connected and the board's port
//                                      is open, offline otherwise (also the last will); retained
//   <prefix>/<board>/log               the traffic lines, in the log's readable form
//                                      (link/traffic_text.h: CR as \r), a few to a message,
//                                      "\n" between two (mqtt_bridge.h)
//   <prefix>/<board>/error             each set message refused or failed, as JSON
//                                      {"topic":..., "payload":..., "error":...}; not retained
//   <discovery>/switch/<node>/<board>_<n>/config   Home Assistant's discovery of relay n;
//                                      retained
//
// <node> is the topic prefix made safe for a discovery topic and an id (a '.' becomes '_'):
// two relayd whose prefixes differ may both have a board "bancada", and each keeps its own
// discovery topics, unique_id "<node>_<board>_<n>" and device "<node>_<board>".
//
// A payload that is none of the set forms is refused with a message (Portuguese, for the
// journal and the error topic), before anything is sent; a set topic whose relay level is not
// 1 to 7 is refused naming the level as given.

#include <QByteArray>
#include <QList>
#include <QString>

#include "relayd/mqtt_config.h"

namespace relay::relayd {

inline const QByteArray kOnline = "online";
inline const QByteArray kOffline = "offline";

class MqttTopics {
public:
    MqttTopics(const MqttConfig& config, const QString& board);

    QString set(int relay) const;
    QString setFilter() const;  // every relay's set topic, with a "+" wildcard
    QString state(int relay) const;
    QString availability() const;
    QString log() const;
    QString error() const;
    QString discovery(int relay) const;  // empty without a discovery prefix

    // The relay level of one of this board's set topics as written ("3", or "8" or "x" for
    // a relay that does not exist); null when the topic is not such a set topic.
    QString relayOfSet(const QString& topic) const;

    // The retained discovery config of a relay (JSON).
    QByteArray discoveryConfig(int relay) const;

private:
    QString base_;
    QString discovery_;
    QString node_;
    QString board_;
};

// The topic prefix as a discovery node and id: letters, digits, '-' and '_'.
QString discoveryNode(const QString& topicPrefix);

struct MqttCommand {
    QList<QByteArray> commands;
    QString error;  // not empty: nothing is to be sent
};
// `relay` is the relay level of the set topic (MqttTopics::relayOfSet()). A switch-on
// without a timing sends the timing 0, as every other client does.
MqttCommand setCommand(const QString& relay, const QByteArray& payload);

// The error topic's payload: what was refused and why.
QByteArray errorPayload(const QString& topic, const QByteArray& payload, const QString& error);

QByteArray statePayload(bool on);

}  // namespace relay::relayd
