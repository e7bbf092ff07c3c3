#pragma once
// The [mqtt] group of relayd's configuration file: the broker that relayd publishes the
// boards on, and how it logs in. Without the group there is no MQTT.
//
//   [mqtt]
//   host = 127.0.0.1              the broker's name or address (required)
//   port = 1883                   1 to 65535; 1883 by default, 8883 with TLS
//   client_id = relayd            each board connects as "<client_id>-<board>"; default
//                                 "relayd-<machine>-<hash>" (mqttClientId())
//   topic_prefix = relay-panel    the first level of every board's topics
//   discovery_prefix = homeassistant   where the discovery configs go; empty for none
//   user = relayd                 optional; the password then comes from password_file
//   password_file = /etc/...      a file of mode 0600 holding the password (never the
//                                 password itself in this file)
//   ca_file = /etc/...            turns TLS on: the CA certificates that sign the broker's
//   cert_file, key_file           optional, together: this client's certificate and key
//
// Errors go with their line like the rest of the file (config.h). The password file is not
// read here: mqttPassword() reads it at start-up and in --check-config.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

#include "relayd/config_lines.h"

namespace relay::relayd {

struct ConfigError;

inline constexpr int kDefaultMqttPort = 1883;
inline constexpr int kDefaultMqttTlsPort = 8883;

struct MqttConfig {
    bool enabled = false;  // the file has an [mqtt] group
    int line = 0;          // the group's line
    QString host;
    int port = kDefaultMqttPort;
    QString clientId;  // as given, or "relayd-<machine>" (see mqttClientId())
    bool clientIdGiven = false;
    QString topicPrefix = QStringLiteral("relay-panel");
    QString discoveryPrefix = QStringLiteral("homeassistant");
    QString user;
    QString passwordFile;
    int passwordFileLine = 0;
    QString caFile;
    QString certFile;
    QString keyFile;
    // Not from the file: what relayd's start gives the discovery's device (mqtt_discovery.h).
    QString swVersion;
    QString pageUrl;  // the web page; empty when unknown

    bool usesTls() const { return !caFile.isEmpty(); }
    bool operator==(const MqttConfig& other) const = default;
};

// Reads the group; `text` gives a key's value as written, `errors` takes every mistake.
MqttConfig readMqttGroup(const ConfigLines::Group& group,
                         const std::function<QString(const QString& key)>& text,
                         QList<ConfigError>& errors);

// The client id to connect with. One given in the file is taken as it is; the default adds to
// "relayd-<machine>" eight hex digits of a hash of the configuration file's absolute path and
// the topic prefix, so that two relayd on one machine (two files) or on two machines never
// share an id by default: a broker drops one connection when another comes with its id.
QString mqttClientId(const MqttConfig& config, const QString& configPath);

// The password of password_file (empty when there is none), or a refusal naming the file.
struct MqttPassword {
    QByteArray password;
    QString refusal;
};
MqttPassword mqttPassword(const MqttConfig& config);

}  // namespace relay::relayd
