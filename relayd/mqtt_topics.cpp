/*
 * Builds the topic strings of one board and turns the messages that arrive on them into link
 * commands or a refusal text. An incoming topic yields its relay level through relayOfSet() or
 * relayOfTimingSet(), and setCommand() then judges that level together with the payload; its
 * result holds either commands or an error, never both. Nothing is sent or stored here: a relay's
 * timing comes in as an argument, so the caller has to keep it between messages. The remaining
 * functions write the payloads that go out.
 */
#include "relayd/mqtt_topics.h"

#include "link/command_set.h"
#include "link/timing_ms.h"
#include "relayd/command_body.h"
#include "relayd/iso_time.h"
#include "relayd/json_writer.h"

namespace relay::relayd {

QString discoveryNode(const QString& topicPrefix) {
    QString node = topicPrefix;
    // isLetterOrNumber() accepts letters of every script, so the 0x80 bound is what keeps the
    // result ASCII. Each replaced character becomes one '_': "casa/sala.1" gives "casa_sala_1".
    for (QChar& c : node) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_') {
            c = u'_';
        }
    }
    return node;
}

// The prefix enters base_ as written, slashes included, while node_ gets the cleaned form:
// "casa/sala" with board "b1" gives base_ "casa/sala/b1" and node_ "casa_sala".
MqttTopics::MqttTopics(const MqttConfig& config, const QString& board)
    : base_(config.topicPrefix + u'/' + board),
      discovery_(config.discoveryPrefix),
      node_(discoveryNode(config.topicPrefix)),
      board_(board) {}

QString MqttTopics::relayLevel(const QString& relay, const QString& tail) const {
    return base_ + QStringLiteral("/relay/") + relay + tail;
}

QString MqttTopics::set(int relay) const {
    return relayLevel(QString::number(relay), QStringLiteral("/set"));
}

QString MqttTopics::allSet() const {
    return relayLevel(QStringLiteral("all"), QStringLiteral("/set"));
}

// MQTT's "+" stands for exactly one level, so this filter covers "all" too but not "/ms/set",
// which is one level deeper and needs timingSetFilter().
QString MqttTopics::setFilter() const {
    return relayLevel(QStringLiteral("+"), QStringLiteral("/set"));
}

QString MqttTopics::state(int relay) const {
    return relayLevel(QString::number(relay), QStringLiteral("/state"));
}

QString MqttTopics::timingSet(int relay) const {
    return relayLevel(QString::number(relay), QStringLiteral("/ms/set"));
}

QString MqttTopics::timingSetFilter() const {
    return relayLevel(QStringLiteral("+"), QStringLiteral("/ms/set"));
}

QString MqttTopics::timing(int relay) const {
    return relayLevel(QString::number(relay), QStringLiteral("/ms"));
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

QString MqttTopics::readSet() const {
    return base_ + QStringLiteral("/read/set");
}

QString MqttTopics::powerUpSet() const {
    return base_ + QStringLiteral("/power_up/set");
}

QString MqttTopics::powerUpState() const {
    return base_ + QStringLiteral("/power_up/state");
}

QString MqttTopics::attributes() const {
    return base_ + QStringLiteral("/attributes");
}

// The relay level of a topic made by relayLevel() with `tail`.
QString MqttTopics::relayBetween(const QString& topic, const QString& tail) const {
    // Empty arguments leave just the head shared by all relay topics, so parsing follows any
    // change made in relayLevel().
    const QString head = relayLevel({}, {});
    // Head and tail can overlap when the relay level is missing. For base "r/b", "r/b/relay/set"
    // passes both text tests but has 13 characters where 10 + 4 are needed; without the size test
    // mid() would get length -1, meaning the whole rest, and return "set".
    if (!topic.startsWith(head) || !topic.endsWith(tail) ||
        topic.size() < head.size() + tail.size()) {
        return {};
    }
    const QString relay = topic.mid(head.size(), topic.size() - head.size() - tail.size());
    // "/set" also ends a timing's set topic, where "3/ms" is left between head and tail. The slash
    // test turns that into null, so a timing is not taken for a switch command.
    return relay.contains(u'/') ? QString() : relay;
}

QString MqttTopics::relayOfSet(const QString& topic) const {
    return relayBetween(topic, QStringLiteral("/set"));
}

QString MqttTopics::relayOfTimingSet(const QString& topic) const {
    return relayBetween(topic, QStringLiteral("/ms/set"));
}

namespace {

MqttCommand refused(const QString& why) {
    return {{}, why};
}

MqttCommand fromJson(int relay, const QByteArray& payload) {
    const CommandBody body =
        readCommandBody(payload, {QStringLiteral("state"), QStringLiteral("ms")},
                        QStringLiteral("a mensagem não é ON, OFF nem um objeto JSON"));
    if (!body.error.isEmpty()) {
        return refused(body.error);
    }
    // toString() gives an empty string for a missing "state" and for one that is not a string, so
    // both end in the refusal below.
    const QString state = body.object.value(u"state").toString();
    // OFF together with "ms" is not settled here; it falls through to the next test, which picks
    // its message by the state.
    if (state == u"OFF" && !body.object.contains(u"ms")) {
        return {{link::switchOffCommand(relay)}, {}};
    }
    if (state != u"ON") {
        return refused(state == u"OFF" ? QStringLiteral("\"ms\" só vale com \"state\": \"ON\"")
                                       : QStringLiteral("\"state\" deve ser \"ON\" ou \"OFF\""));
    }
    const BodySwitchOn on = switchOnOfBody(relay, body.object);
    if (!on.error.isEmpty()) {
        return refused(on.error);
    }
    return {{on.command}, {}};
}

// Payloads are compared byte for byte, so "on" or "ON " is refused, and JSON is not tried. The
// switch-on carries kNoTiming, whatever timing the single relays have.
MqttCommand allCommand(const QByteArray& payload) {
    if (payload == "ON") {
        return {{link::switchOnCommand(link::kAllRelays, link::kNoTiming)}, {}};
    }
    if (payload == "OFF") {
        return {{link::switchOffCommand(link::kAllRelays)}, {}};
    }
    return refused(QStringLiteral("os sete relés de uma vez aceitam só ON ou OFF"));
}

}  // namespace

MqttCommand setCommand(const QString& relayLevel, const QByteArray& payload,
                       const QString& onTiming) {
    if (relayLevel == u"all") {
        return allCommand(payload);
    }
    // The "+" in the subscription lets through levels such as "8" or "x", so the level is checked
    // here and quoted in the refusal.
    const std::optional<int> relay = link::relayFromText(relayLevel);
    if (!relay) {
        return refused(QStringLiteral("o relé %1 não existe (use 1 a 7 ou all)").arg(relayLevel));
    }
    if (payload == "ON") {
        return {{link::switchOnCommand(*relay, onTiming)}, {}};
    }
    if (payload == "OFF") {
        return {{link::switchOffCommand(*relay)}, {}};
    }
    // Whatever is not exactly ON or OFF is tried as JSON. onTiming is not handed over: on this
    // path the timing can come from the body alone.
    return fromJson(*relay, payload);
}

link::TimingReading timingOfPayload(const QByteArray& payload) {
    link::TimingReading timing = link::timingFromText(QString::fromUtf8(payload));
    if (!timing.ms) {
        // The reason is completed into a sentence with its subject, so the texts of
        // timingFromText() must read on from "o tempo".
        timing.reason = QStringLiteral("o tempo ") + timing.reason;
    }
    return timing;
}

QStringList powerUpOptions() {
    QStringList options;
    for (const link::PowerUpMode mode : link::kPowerUpModes) {
        options.append(link::powerUpCaption(mode));
    }
    return options;
}

MqttCommand powerUpCommand(const QByteArray& payload) {
    if (const auto mode = link::powerUpModeFromCaption(QString::fromUtf8(payload))) {
        return {{link::powerUpCommand(*mode)}, {}};
    }
    // The list comes from powerUpOptions(), so a mode added to kPowerUpModes shows up in the
    // message with no change here.
    return refused(QStringLiteral("o estado ao ligar deve ser %1")
                       .arg(powerUpOptions().join(QStringLiteral(", "))));
}

QByteArray attributesPayload(const QDateTime& readAt, double tookMs, const QString& port,
                             const QString& lastFailure) {
    JsonWriter json;  // published with every reading
    // Each key() must be followed by exactly one value, which is why the missing cases write null
    // explicitly instead of skipping the value.
    json.beginObject().key("lastFailure");
    lastFailure.isEmpty() ? json.null() : json.value(lastFailure);
    json.field("port", port).key("readAt");
    readAt.isValid() ? json.value(isoTime(readAt)) : json.null();
    json.key("tookMs");
    // Zero is a real duration and is written as a number; a negative one becomes null.
    tookMs >= 0 ? json.value(tookMs) : json.null();
    json.endObject();
    return json.text();
}

QByteArray errorPayload(const QString& topic, const QByteArray& payload, const QString& error) {
    JsonWriter json;
    json.beginObject()
        .field("error", error)
        .field("payload", QString::fromUtf8(payload))
        .field("topic", topic)
        .endObject();
    return json.text();
}

QByteArray statePayload(bool on) {
    return on ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

}  // namespace relay::relayd
