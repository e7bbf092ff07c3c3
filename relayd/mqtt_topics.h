#pragma once
// A board's MQTT topics and payloads, under the configured prefix (mqtt_config.h):
//
//   <prefix>/<board>/relay/<n>/set     ON, OFF or {"state":"ON","ms":500} (n is 1 to 7);
//                                      "ms" (0 to 3600000) is the timing field of a switch-on
//   <prefix>/<board>/relay/<n>/state   ON or OFF as the board's last reading said; retained
//   <prefix>/<board>/availability      online while relayd is connected and the board's port
//                                      is open, offline otherwise (also the last will); retained
//   <prefix>/<board>/log               each traffic line, in the log's readable form
//                                      (link/traffic_text.h: CR as \r)
//   <discovery>/switch/<board>_<n>/config   Home Assistant's discovery of relay n; retained
//
// A payload that is none of the set forms is refused with a message (Portuguese, for the
// journal), before anything is sent.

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
    QString discovery(int relay) const;  // empty without a discovery prefix

    // The relay (1 to 7) whose set topic this is; 0 when it is none of this board's.
    int relayOfSet(const QString& topic) const;

    // The retained discovery config of a relay (JSON).
    QByteArray discoveryConfig(int relay) const;

private:
    QString base_;
    QString discovery_;
    QString board_;
};

struct MqttCommand {
    QList<QByteArray> commands;
    QString error;  // not empty: nothing is to be sent
};
MqttCommand setCommand(int relay, const QByteArray& payload);

QByteArray statePayload(bool on);

}  // namespace relay::relayd
