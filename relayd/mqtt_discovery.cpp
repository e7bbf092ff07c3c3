/*
 * Builds the JSON messages by which Home Assistant discovers one board's entities, and the web
 * address shown with the device. In entries(), an entity starts from the common() object, gets its
 * own keys through add(), is serialised by compact() and is paired with the address from topic().
 * topics() runs the same path and keeps only the addresses, so the two lists cannot drift apart.
 * The version and page address are copied at construction, so the config must hold them before an
 * MqttDiscovery is made.
 */
#include "relayd/mqtt_discovery.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "link/command_set.h"
#include "link/timing_ms.h"

namespace relay::relayd {

MqttDiscovery::MqttDiscovery(const MqttConfig& config, const QString& board)
    : topics_(config, board), swVersion_(config.swVersion), pageUrl_(config.pageUrl) {}

QString MqttDiscovery::topic(const QString& platform, const QString& entity) const {
    // For platform "number" and entity "3_ms" under the default prefix this ends in the board's
    // name followed by "_3_ms/config". The values are put in by one arg() call, so a "%1" inside
    // one of them is not expanded again.
    return QStringLiteral("%1/%2/%3/%4_%5/config")
        .arg(topics_.discoveryPrefix(), platform, topics_.node(), topics_.board(), entity);
}

// What every entity carries: its name and ids, its device and origin, and (but for the
// port's sensor) the board's availability.
QJsonObject MqttDiscovery::common(const QString& name, const QString& id) const {
    // Home Assistant groups entities under one device by this identifier, and it also starts each
    // unique_id. If its form changes, existing installations see a new device with new entities.
    const QString device = topics_.node() + u'_' + topics_.board();
    QJsonObject deviceJson{
        {QStringLiteral("identifiers"), QJsonArray{device}},
        {QStringLiteral("name"), QStringLiteral("Placa de relés %1").arg(topics_.board())},
        {QStringLiteral("manufacturer"), QStringLiteral("relay-panel")},
        {QStringLiteral("model"), QStringLiteral("7 relés (relayd)")},
        {QStringLiteral("sw_version"), swVersion_},
    };
    // Home Assistant expects a valid URL in this key, so an unknown page leaves the key out
    // instead of sending it empty.
    if (!pageUrl_.isEmpty()) {
        deviceJson.insert(QStringLiteral("configuration_url"), pageUrl_);
    }
    return {
        {QStringLiteral("name"), name},
        {QStringLiteral("unique_id"), device + u'_' + id},
        {QStringLiteral("object_id"), device + u'_' + id},
        {QStringLiteral("availability_topic"), topics_.availability()},
        {QStringLiteral("payload_available"), QString::fromLatin1(kOnline)},
        {QStringLiteral("payload_not_available"), QString::fromLatin1(kOffline)},
        {QStringLiteral("device"), deviceJson},
        {QStringLiteral("origin"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("relay-panel")},
                     {QStringLiteral("sw_version"), swVersion_}}},
    };
}

namespace {

QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A key already in the object is overwritten, so an entity's own value wins over the one from
// common().
void add(QJsonObject& object, const QJsonObject& more) {
    for (auto it = more.begin(); it != more.end(); ++it) {
        object.insert(it.key(), it.value());
    }
}

}  // namespace

QList<DiscoveryEntry> MqttDiscovery::entries(const RelayNames& names) const {
    // An empty prefix means no discovery, and a topic built from it would begin with "/".
    if (topics_.discoveryPrefix().isEmpty()) {
        return {};
    }
    QList<DiscoveryEntry> entries;
    // Relays count from 1 to kRelayCount inclusive, and the number itself, not the title, goes
    // into ids and topics.
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        const QString title = relayTitle(names, relay);
        const QString id = QString::number(relay);
        QJsonObject relaySwitch = common(title, id);
        add(relaySwitch, {{QStringLiteral("command_topic"), topics_.set(relay)},
                          {QStringLiteral("state_topic"), topics_.state(relay)},
                          {QStringLiteral("payload_on"), QStringLiteral("ON")},
                          {QStringLiteral("payload_off"), QStringLiteral("OFF")},
                          {QStringLiteral("state_on"), QStringLiteral("ON")},
                          {QStringLiteral("state_off"), QStringLiteral("OFF")}});
        entries.append({topic(QStringLiteral("switch"), id), compact(relaySwitch)});

        QJsonObject timing =
            common(QStringLiteral("%1: tempo").arg(title), id + QStringLiteral("_ms"));
        // Home Assistant may hold the number as a float, and the template turns 250.0 into "250"
        // before it is sent. The upper limit is the link's own constant, so the input box follows
        // it when it changes.
        add(timing, {{QStringLiteral("command_topic"), topics_.timingSet(relay)},
                     {QStringLiteral("command_template"), QStringLiteral("{{ value | int }}")},
                     {QStringLiteral("state_topic"), topics_.timing(relay)},
                     {QStringLiteral("min"), 0},
                     {QStringLiteral("max"), link::kMostTimingMs},
                     {QStringLiteral("step"), 1},
                     {QStringLiteral("mode"), QStringLiteral("box")},
                     {QStringLiteral("unit_of_measurement"), QStringLiteral("ms")},
                     {QStringLiteral("entity_category"), QStringLiteral("config")}});
        entries.append(
            {topic(QStringLiteral("number"), id + QStringLiteral("_ms")), compact(timing)});
    }
    // Each row is id, name, command topic and payload, in the order the loop below unpacks them.
    // All four are strings, so the compiler does not notice a swap. The first two buttons share a
    // topic and differ only in their payload.
    const QList<std::array<QString, 4>> buttons = {
        {QStringLiteral("all_on"), QStringLiteral("Liga todos"), topics_.allSet(),
         QStringLiteral("ON")},
        {QStringLiteral("all_off"), QStringLiteral("Desliga todos"), topics_.allSet(),
         QStringLiteral("OFF")},
        {QStringLiteral("read"), QStringLiteral("Estado"), topics_.readSet(),
         QString::fromLatin1(kReadPayload)},
    };
    for (const auto& [id, name, command, press] : buttons) {
        QJsonObject button = common(name, id);
        add(button,
            {{QStringLiteral("command_topic"), command}, {QStringLiteral("payload_press"), press}});
        entries.append({topic(QStringLiteral("button"), id), compact(button)});
    }
    QJsonObject powerUp = common(QStringLiteral("Estado ao ligar"), QStringLiteral("power_up"));
    // Home Assistant ignores a state that is not among the options, so powerUpOptions() has to
    // cover whatever is published on the state topic.
    add(powerUp, {{QStringLiteral("command_topic"), topics_.powerUpSet()},
                  {QStringLiteral("state_topic"), topics_.powerUpState()},
                  {QStringLiteral("options"), QJsonArray::fromStringList(powerUpOptions())},
                  {QStringLiteral("entity_category"), QStringLiteral("config")}});
    entries.append({topic(QStringLiteral("select"), QStringLiteral("power_up")), compact(powerUp)});

    // The port's sensor tells the availability itself, so it has none of its own.
    QJsonObject port = common(QStringLiteral("Porta"), QStringLiteral("port"));
    // Were these keys kept, kOffline would make the sensor unavailable at the very moment it
    // should show the port as disconnected.
    for (const char* key : {"availability_topic", "payload_available", "payload_not_available"}) {
        port.remove(QLatin1String(key));
    }
    add(port, {{QStringLiteral("state_topic"), topics_.availability()},
               {QStringLiteral("payload_on"), QString::fromLatin1(kOnline)},
               {QStringLiteral("payload_off"), QString::fromLatin1(kOffline)},
               {QStringLiteral("device_class"), QStringLiteral("connectivity")},
               {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
               {QStringLiteral("json_attributes_topic"), topics_.attributes()}});
    entries.append({topic(QStringLiteral("binary_sensor"), QStringLiteral("port")), compact(port)});
    return entries;
}

QStringList MqttDiscovery::topics() const {
    QStringList topics;
    // Empty names are enough, because names reach only the payloads. For 7 relays this gives 19
    // topics: a switch and a number for each, three buttons, the select and the port's sensor.
    for (const DiscoveryEntry& entry : entries({})) {
        topics.append(entry.topic);
    }
    return topics;
}

QString discoveryPageUrl(const ServerConfig& server, quint16 port) {
    // value(0) gives an empty string when the list is empty, which leads to the fallback below.
    QString host = server.hostNames.value(0);
    if (host.isEmpty()) {
        // An "any" address means listening on all interfaces and is no destination that another
        // machine could open, so the machine's name stands in for it.
        const bool any = server.listen == QHostAddress::Any ||
                         server.listen == QHostAddress::AnyIPv4 ||
                         server.listen == QHostAddress::AnyIPv6;
        host = any ? QHostInfo::localHostName() : server.listen.toString();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host.startsWith(u'[') ? host.mid(1, host.size() - 2) : host);
    url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url.toString();
}

}  // namespace relay::relayd
