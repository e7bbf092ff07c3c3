/*
 * Turns the [mqtt] group of the configuration file into an MqttConfig, and derives from that
 * config the client id and the password. readMqttGroup() gives the group to an MqttReader that
 * lives for that one call. Its read steps fill parts of the same config and append mistakes to a
 * shared list instead of stopping, so one pass reports them together. A filled config comes back
 * even after mistakes, so the caller has to look at the list before using it.
 */
#include "relayd/mqtt_config.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

#include "relayd/config.h"
#include "relayd/token_file.h"

namespace relay::relayd {
namespace {

// The test for unknown keys and the list shown in its message both come from here: a key that a
// read step looks for must be added here too, or using it is reported as a mistake.
const QStringList kMqttKeys = {QStringLiteral("host"),
                               QStringLiteral("port"),
                               QStringLiteral("client_id"),
                               QStringLiteral("topic_prefix"),
                               QStringLiteral("discovery_prefix"),
                               QStringLiteral("user"),
                               QStringLiteral("password_file"),
                               QStringLiteral("ca_file"),
                               QStringLiteral("cert_file"),
                               QStringLiteral("key_file")};

// A topic level that MQTT takes as written: no wildcard, no separator, no NUL.
bool isTopicLevel(const QString& text) {
    // Anchored, so the whole text has to match and not just a part of it: "sala-1" passes, while
    // "a/b", "+" and the empty text fail. Being static, the pattern is built once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_.-]{1,64}")));
    return pattern.match(text).hasMatch();
}

// Keeps references to the group, the text function and the error list, so it must not outlive the
// call that supplies them.
class MqttReader {
public:
    MqttReader(const ConfigLines::Group& group, const std::function<QString(const QString&)>& text,
               QList<ConfigError>& errors)
        : group_(group), text_(text), errors_(errors) {}

    MqttConfig read() {
        config_.enabled = true;
        config_.line = group_.line;
        for (const QString& key : group_.keyOrder) {
            if (!kMqttKeys.contains(key)) {
                fail(key, QStringLiteral("chave desconhecida \"%1\" em [mqtt] (use %2)")
                              .arg(key, kMqttKeys.join(u", ")));
            }
        }
        readHost();
        // Must come before readPort(): the default port depends on usesTls(), which looks at the
        // caFile filled in here.
        readTls();
        readPort();
        readNames();
        readLogin();
        return config_;
    }

private:
    bool has(const QString& key) const { return group_.keys.contains(key); }
    // An absent key and a key with an empty value both give an empty string; steps that must tell
    // them apart ask has() as well.
    QString value(const QString& key) const { return has(key) ? text_(key) : QString(); }
    void fail(const QString& key, const QString& message) {
        // A key that is absent has no line of its own, so its error goes to the group's line, as
        // for a missing host.
        errors_.append({group_.keys.value(key, group_.line), message});
    }

    void readHost() {
        config_.host = value(u"host"_qs);
        if (config_.host.isEmpty()) {
            fail(u"host"_qs, QStringLiteral("[mqtt] precisa de host (o endereço do broker)"));
        }
    }

    void readPort() {
        // With ca_file and no port this stays 8883, without either 1883; a port in the file
        // replaces both.
        config_.port = config_.usesTls() ? kDefaultMqttTlsPort : kDefaultMqttPort;
        if (!has(u"port"_qs)) {
            return;
        }
        bool ok = false;
        const int port = value(u"port"_qs).toInt(&ok);
        // "abc" fails through ok, "70000" is a valid int and fails through the range.
        if (!ok || port < 1 || port > 65535) {
            fail(u"port"_qs, QStringLiteral("a porta do broker \"%1\" não existe (use 1 a 65535)")
                                 .arg(value(u"port"_qs)));
        }
        config_.port = port;
    }

    void readNames() {
        config_.clientId = has(u"client_id"_qs)
                               ? value(u"client_id"_qs)
                               : QStringLiteral("relayd-") + QHostInfo::localHostName();
        config_.clientIdGiven = has(u"client_id"_qs);
        // Only an id from the file is checked. An empty client_id counts as given and is refused,
        // since the pattern wants at least one character.
        if (has(u"client_id"_qs) && !isTopicLevel(config_.clientId)) {
            fail(u"client_id"_qs,
                 QStringLiteral("client_id \"%1\" não serve (use letras, algarismos, . - e _)")
                     .arg(config_.clientId));
        }
        if (has(u"topic_prefix"_qs)) {
            config_.topicPrefix = value(u"topic_prefix"_qs);
            checkLevel(u"topic_prefix"_qs, config_.topicPrefix, false);
        }
        if (has(u"discovery_prefix"_qs)) {
            config_.discoveryPrefix = value(u"discovery_prefix"_qs);
            checkLevel(u"discovery_prefix"_qs, config_.discoveryPrefix, true);
        }
    }

    // An empty discovery_prefix is accepted because it turns discovery off; an empty topic_prefix
    // is refused, as the board topics need a first level.
    void checkLevel(const QString& key, const QString& text, bool mayBeEmpty) {
        if ((text.isEmpty() && mayBeEmpty) || isTopicLevel(text)) {
            return;
        }
        fail(key, QStringLiteral("%1 \"%2\" não serve como nível de tópico (use letras, "
                                 "algarismos, . - e _)")
                      .arg(key, text));
    }

    void readLogin() {
        config_.user = value(u"user"_qs);
        config_.passwordFile = value(u"password_file"_qs);
        // Kept in the config because mqttPassword() reads the file later, without the group at
        // hand.
        config_.passwordFileLine = group_.keys.value(u"password_file"_qs, group_.line);
        if (has(u"password_file"_qs) && config_.user.isEmpty()) {
            fail(u"password_file"_qs, QStringLiteral("password_file sem user"));
        }
        if (has(u"password_file"_qs) && !QDir::isAbsolutePath(config_.passwordFile)) {
            fail(u"password_file"_qs,
                 QStringLiteral("password_file deve ser um caminho absoluto (\"%1\")")
                     .arg(config_.passwordFile));
        }
    }

    void readTls() {
        config_.caFile = value(u"ca_file"_qs);
        config_.certFile = value(u"cert_file"_qs);
        config_.keyFile = value(u"key_file"_qs);
        if (config_.certFile.isEmpty() != config_.keyFile.isEmpty()) {
            // Exactly one of the two is empty here, and the error names the one that is filled, so
            // that it lands on a line the user wrote.
            fail(config_.certFile.isEmpty() ? u"key_file"_qs : u"cert_file"_qs,
                 QStringLiteral("cert_file e key_file vêm juntos"));
        }
        // ca_file alone decides usesTls(), so a client certificate without it would leave the
        // connection plain.
        if (!config_.certFile.isEmpty() && config_.caFile.isEmpty()) {
            fail(u"cert_file"_qs, QStringLiteral("cert_file pede TLS: dê também ca_file"));
        }
    }

    const ConfigLines::Group& group_;
    const std::function<QString(const QString&)>& text_;
    QList<ConfigError>& errors_;
    MqttConfig config_;
};

}  // namespace

MqttConfig readMqttGroup(const ConfigLines::Group& group,
                         const std::function<QString(const QString& key)>& text,
                         QList<ConfigError>& errors) {
    return MqttReader(group, text, errors).read();
}

QString mqttClientId(const MqttConfig& config, const QString& configPath) {
    if (config.clientIdGiven) {
        return config.clientId;
    }
    constexpr int kHashDigits = 8;
    // The path is made absolute and cleaned so that "relayd.conf" and "./relayd.conf" give one id
    // from the same directory. Links are not resolved. Moving the file or changing the topic
    // prefix gives a new id, and with it a new session at the broker.
    const QByteArray seed =
        (QDir::cleanPath(QFileInfo(configPath).absoluteFilePath()) + u'\n' + config.topicPrefix)
            .toUtf8();
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex();
    return config.clientId + u'-' + QString::fromLatin1(hash.left(kHashDigits));
}

MqttPassword mqttPassword(const MqttConfig& config) {
    // No password file is not a failure: both fields stay empty. A caller recognises a failure by
    // the refusal, not by an empty password.
    if (config.passwordFile.isEmpty()) {
        return {};
    }
    const TokenReading reading = secretFromFile(config.passwordFile, QStringLiteral("da senha"));
    return {reading.token, reading.refusal};
}

}  // namespace relay::relayd
