#pragma once
// relayd's configuration file: the server's own settings and the boards it serves, in INI
// form (config_lines.h reads its lines: each value as written, and every error's line):
//
//   [server]                      optional; every key has a default
//   listen = 127.0.0.1            an IP address; any other than a loopback one needs a token
//   port = 8640                   1 to 65535; 0 takes any free port (the log names it)
//   token_file = /etc/...         a file of mode 0600 holding the bearer token
//   host_names = lab-pi, lab-pi.local   other names a client's Host may give for this
//                                 server (its port added); loopback ones always serve
//   allowed_origins = https://painel.example   other web origins whose pages may send to
//                                 it (a proxy in front of relayd); its own always may
//
//   [mqtt]                        optional: the boards on an MQTT broker (mqtt_config.h)
//
//   [bancada]                     each other group is a board, named by the group
//   port = /dev/ttyUSB0           as the port box takes it: "Com 7", a device path,
//                                 rfc2217://host:port, tcp://host:port (settings/port_choice.h)
//   rate = 9600                   as the rate box takes it (settings/rate_text.h); 9600 if absent
//   framing = 8N1                 settings/framing_text.h; 8N1 if absent
//   poll_ms = 5000                how often "Estado" is read; 0 (the default) never
//   read_back = true              true (the default): read the seven states when the port
//                                 opens, a relay after a switch the board answered OK, a
//                                 timed switch-on once its time is over; false: never
//   relay3 = Bomba d'água         a relay's name (relay1 to relay7), free text of 1 to 40
//                                 characters with no control character; unnamed relays
//                                 are "Relé N" wherever they are shown
//
// A board name is letters, digits, "-" and "_" (it stands in URLs and topics). Reading
// collects every error, each with its line, and gives no configuration when there is one;
// an unknown key, a key or group given twice and a line that is no setting are errors too,
// as a typing mistake in a service's file must not be silently ignored. The token file is
// not read here (tokenFromFile() does, at start-up and in --check-config).

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>

#include "link/command_set.h"
#include "relayd/mqtt_config.h"
#include "settings/framing_text.h"
#include "settings/port_choice.h"

namespace relay::relayd {

inline constexpr quint16 kDefaultHttpPort = 8640;
inline constexpr std::chrono::milliseconds kFewestPollMs{100};
inline constexpr std::chrono::milliseconds kMostPollMs{86'400'000};

// Relay n's name is at n - 1; empty for a relay that has none.
using RelayNames = std::array<QString, link::kRelayCount>;

// Relay `relay`'s name, or "Relé N" when it has none.
QString relayTitle(const RelayNames& names, int relay);

struct ServerConfig {
    QHostAddress listen{QHostAddress::LocalHost};
    quint16 port = kDefaultHttpPort;
    QString tokenFile;  // empty: no token asked (loopback only)
    int tokenFileLine = 0;
    QStringList hostNames;       // as written, without port
    QStringList allowedOrigins;  // normal origins (request_policy.h)

    bool needsToken() const { return !tokenFile.isEmpty(); }
};

struct BoardConfig {
    QString name;
    QString portText;  // as written
    settings::PortChoice port;
    int rate = 9600;
    settings::Framing framing;
    std::chrono::milliseconds poll{0};
    bool readBack = true;
    RelayNames relayNames;

    // The relay's name, or "Relé N" when it has none.
    QString relayTitle(int relay) const;
    // Every setting but the relays' names, which are labels: a board whose line (its port
    // and how it is read) stays the same.
    bool sameLine(const BoardConfig& other) const;
    bool operator==(const BoardConfig& other) const;
};

struct Config {
    ServerConfig server;
    MqttConfig mqtt;
    QList<BoardConfig> boards;
};

struct ConfigError {
    int line = 0;  // 0: the file as a whole
    QString message;
};

struct ConfigReading {
    Config config;              // meaningful only when errors is empty
    QList<ConfigError> errors;  // in line order
    bool namesNoBoard = false;  // the one error: a well-formed file with no board in it
};

ConfigReading readConfig(const QString& path);
// The same rules on a text, for tests and for the reading above.
ConfigReading readConfigText(const QByteArray& text);

// "FILE:LINE: message", or "FILE: message" for the file as a whole.
QString errorLine(const QString& path, const ConfigError& error);

}  // namespace relay::relayd
