#pragma once
// A board's MQTT topics and payloads, under the configured prefix (mqtt_config.h):
//
//   <prefix>/<board>/relay/<n>/set     ON, OFF or {"state":"ON","ms":500} (n is 1 to 7);
//                                      "ms" (0 to 3600000) is the timing field of a switch-on;
//                                      a plain ON carries the relay's timing (below)
//   <prefix>/<board>/relay/all/set     ON or OFF: the seven at once
//   <prefix>/<board>/relay/<n>/state   ON or OFF as the board's last reading said; retained
//   <prefix>/<board>/relay/<n>/ms/set  the relay's timing in ms (0 to 3600000, as digits),
//                                      carried by its next plain ON sets; kept while relayd
//                                      runs, 0 at its start
//   <prefix>/<board>/relay/<n>/ms      that timing; retained
//   <prefix>/<board>/read/set          READ: "Estado", the seven states read
//   <prefix>/<board>/power_up/set      a power-up mode's caption, as the window shows it
//                                      (link/power_up_mode.h): the board's power-up state,
//                                      configured
//   <prefix>/<board>/power_up/state    the power-up state last configured through relayd,
//                                      from any seat, that the board took ("OK"); retained
//   <prefix>/<board>/attributes        {"readAt", "tookMs", "port", "lastFailure"}: the time
//                                      of the last reading and its exchange's duration, the
//                                      port, the last reason the port was lost or not
//                                      opened (null when none); retained
//   <prefix>/<board>/availability      online while relayd is connected and the board's port
//                                      is open, offline otherwise (also the last will); retained
//   <prefix>/<board>/log               the traffic lines, in the log's readable form
//                                      (link/traffic_text.h: CR as \r), a few to a message,
//                                      "\n" between two (mqtt_bridge.h)
//   <prefix>/<board>/error             each set message refused or failed, as JSON
//                                      {"topic":..., "payload":..., "error":...}; not retained
//   <discovery>/...                    Home Assistant's discovery (mqtt_discovery.h)
//
// <node> is the topic prefix made safe for a discovery topic and an id (a '.' becomes '_'):
// two relayd whose prefixes differ may both have a board "bancada", and each keeps its own
// discovery topics, unique_id "<node>_<board>_<n>" and device "<node>_<board>".
//
// A payload that is none of a topic's forms is refused with a message (Portuguese, for the
// journal and the error topic), before anything is sent; a set topic whose relay level is not
// 1 to 7 or "all" is refused naming the level as given. No relay's name (config.h) is ever
// part of a topic: names are free text, and '/', '+' and '#' mean something in a topic.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "link/command_set.h"
#include "link/timing_ms.h"
#include "relayd/mqtt_config.h"

namespace relay::relayd {

inline const QByteArray kOnline = "online";
inline const QByteArray kOffline = "offline";

class MqttTopics {
public:
    MqttTopics(const MqttConfig& config, const QString& board);

    QString set(int relay) const;
    QString allSet() const;
    QString setFilter() const;  // every relay's set topic and "all"'s, with a "+" wildcard
    QString state(int relay) const;
    QString timingSet(int relay) const;
    QString timingSetFilter() const;
    QString timing(int relay) const;
    QString readSet() const;
    QString powerUpSet() const;
    QString powerUpState() const;
    QString attributes() const;
    QString availability() const;
    QString log() const;
    QString error() const;
    // What every topic the board subscribes to starts with ("<prefix>/<board>").
    QString board() const { return board_; }
    QString node() const { return node_; }
    QString discoveryPrefix() const { return discovery_; }

    // The relay level of one of this board's set topics as written ("3", "all", or "8" or
    // "x" for a relay that does not exist); null when the topic is not such a set topic.
    QString relayOfSet(const QString& topic) const;
    // The same for a timing's set topic.
    QString relayOfTimingSet(const QString& topic) const;

private:
    // "<prefix>/<board>/relay/" + relay + tail.
    QString relayLevel(const QString& relay, const QString& tail) const;
    QString relayBetween(const QString& topic, const QString& tail) const;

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
// `relay` is the relay level of the set topic (MqttTopics::relayOfSet()). A plain ON carries
// `onTiming` (the relay's timing, link/timing_ms.h; 0 when none was set, as every other
// client sends); "all" takes ON and OFF alone.
MqttCommand setCommand(const QString& relay, const QByteArray& payload,
                       const QString& onTiming = link::kNoTiming);
// A timing set's payload: its ms, or a reason.
link::TimingReading timingOfPayload(const QByteArray& payload);
inline const QByteArray kReadPayload = "READ";
// The power-up state's options: the modes' captions, in the window's order.
QStringList powerUpOptions();
MqttCommand powerUpCommand(const QByteArray& payload);

// The attributes' payload: `readAt` invalid and `tookMs` negative when nothing is read yet,
// `lastFailure` empty when the port has not failed.
QByteArray attributesPayload(const QDateTime& readAt, double tookMs, const QString& port,
                             const QString& lastFailure);

// The error topic's payload: what was refused and why.
QByteArray errorPayload(const QString& topic, const QByteArray& payload, const QString& error);

QByteArray statePayload(bool on);

}  // namespace relay::relayd
