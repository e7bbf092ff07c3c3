#include "relayd/mqtt_topics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "link/command_set.h"
#include "link/timing_ms.h"

namespace relay::relayd {

QString discoveryNode(const QString& topicPrefix) {
    QString node = topicPrefix;
    for (QChar& c : node) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_') {
            c = u'_';
        }
    }
    return node;
}

MqttTopics::MqttTopics(const MqttConfig& config, const QString& board)
    : base_(config.topicPrefix + u'/' + board),
      discovery_(config.discoveryPrefix),
      node_(discoveryNode(config.topicPrefix)),
      board_(board) {}

QString MqttTopics::set(int relay) const {
    return QStringLiteral("%1/relay/%2/set").arg(base_).arg(relay);
}

QString MqttTopics::setFilter() const {
    return base_ + QStringLiteral("/relay/+/set");
}

QString MqttTopics::state(int relay) const {
    return QStringLiteral("%1/relay/%2/state").arg(base_).arg(relay);
}

QString MqttTopics::availability() const {
    return base_ + QStringLiteral("/availability");
}

QString MqttTopics::log() const {
    return base_ + QStringLiteral("/log");
}

QString MqttTopics::error() const {
    return base_ + QStringLiteral("/error");
}

QString MqttTopics::discovery(int relay) const {
    if (discovery_.isEmpty()) {
        return {};
    }
    return QStringLiteral("%1/switch/%2/%3_%4/config").arg(discovery_, node_, board_).arg(relay);
}

QString MqttTopics::relayOfSet(const QString& topic) const {
    const QString head = base_ + QStringLiteral("/relay/");
    const QString tail = QStringLiteral("/set");
    if (!topic.startsWith(head) || !topic.endsWith(tail) ||
        topic.size() < head.size() + tail.size()) {
        return {};
    }
    const QString relay = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    return relay.contains(u'/') ? QString() : relay;
}

QByteArray MqttTopics::discoveryConfig(int relay) const {
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{node_ + u'_' + board_}},
        {QStringLiteral("name"), QStringLiteral("Placa de relés %1").arg(board_)},
        {QStringLiteral("manufacturer"), QStringLiteral("relay-panel")},
        {QStringLiteral("model"), QStringLiteral("7 relés (relayd)")},
    };
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("%1 relé %2").arg(board_).arg(relay)},
        {QStringLiteral("unique_id"), QStringLiteral("%1_%2_%3").arg(node_, board_).arg(relay)},
        {QStringLiteral("command_topic"), set(relay)},
        {QStringLiteral("state_topic"), state(relay)},
        {QStringLiteral("availability_topic"), availability()},
        {QStringLiteral("payload_available"), QString::fromLatin1(kOnline)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline)},
        {QStringLiteral("payload_on"), QStringLiteral("ON")},
        {QStringLiteral("payload_off"), QStringLiteral("OFF")},
        {QStringLiteral("state_on"), QStringLiteral("ON")},
        {QStringLiteral("state_off"), QStringLiteral("OFF")},
        {QStringLiteral("device"), device},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

namespace {

MqttCommand refused(const QString& why) {
    return {{}, why};
}

MqttCommand fromJson(int relay, const QByteArray& payload) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return refused(QStringLiteral("a mensagem não é ON, OFF nem um objeto JSON"));
    }
    const QJsonObject object = document.object();
    for (const QString& key : object.keys()) {
        if (key != u"state" && key != u"ms") {
            return refused(QStringLiteral("campo desconhecido \"%1\" (use state, ms)").arg(key));
        }
    }
    const QString state = object.value(u"state").toString();
    if (state == u"OFF" && !object.contains(u"ms")) {
        return {{link::switchOffCommand(relay)}, {}};
    }
    if (state != u"ON") {
        return refused(state == u"OFF" ? QStringLiteral("\"ms\" só vale com \"state\": \"ON\"")
                                       : QStringLiteral("\"state\" deve ser \"ON\" ou \"OFF\""));
    }
    const link::TimingReading timing = link::timingFromJson(object.value(u"ms"));
    if (!timing.ms) {
        return refused(QStringLiteral("\"ms\" ") + timing.reason);
    }
    return {{link::switchOnCommand(relay, QString::number(*timing.ms))}, {}};
}

}  // namespace

MqttCommand setCommand(const QString& relayLevel, const QByteArray& payload) {
    const std::optional<int> relay = link::relayFromText(relayLevel);
    if (!relay) {
        return refused(QStringLiteral("o relé %1 não existe (use 1 a 7)").arg(relayLevel));
    }
    if (payload == "ON") {
        return {{link::switchOnCommand(*relay, link::kNoTiming)}, {}};
    }
    if (payload == "OFF") {
        return {{link::switchOffCommand(*relay)}, {}};
    }
    return fromJson(*relay, payload);
}

QByteArray errorPayload(const QString& topic, const QByteArray& payload, const QString& error) {
    const QJsonObject object{
        {QStringLiteral("topic"), topic},
        {QStringLiteral("payload"), QString::fromUtf8(payload)},
        {QStringLiteral("error"), error},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray statePayload(bool on) {
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

}  // namespace relay::relayd
