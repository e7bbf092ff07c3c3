// What relayd tells Home Assistant about a board, and the MQTT command forms behind it,
// without a broker: every discovery payload checked key by key against the keys Home
// Assistant documents for its platform (the tables below, full names and their documented
// abbreviations), the entities a board gives, the relays' names as payload text only, and
// the commands each command topic's payloads send (a JSON switch-on read as an HTTP request's
// body is).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "relayd/command_request.h"
#include "relayd/config.h"
#include "relayd/mqtt_discovery.h"
#include "relayd/mqtt_topics.h"

using namespace relay::relayd;

namespace {

using KeySet = QSet<QString>;

// Fills the key tables below while the program's static objects are built, before the test's main
// runs. A name given twice counts once, since the result is a set. The literals are read as
// Latin-1, which suits plain ASCII keys.
KeySet keys(std::initializer_list<const char*> names) {
    KeySet set;
    for (const char* name : names) {
        set.insert(QString::fromLatin1(name));
    }
    return set;
}

// The keys Home Assistant's MQTT integration documents for every entity that it discovers.
const KeySet kEntityKeys = keys({
    "availability",
    "availability_mode",
    "avty_mode",
    "availability_template",
    "avty_tpl",
    "availability_topic",
    "avty_t",
    "payload_available",
    "pl_avail",
    "payload_not_available",
    "pl_not_avail",
    "device",
    "dev",
    "enabled_by_default",
    "en",
    "encoding",
    "e",
    "entity_category",
    "ent_cat",
    "entity_picture",
    "ent_pic",
    "icon",
    "ic",
    "json_attributes_template",
    "json_attr_tpl",
    "json_attributes_topic",
    "json_attr_t",
    "name",
    "object_id",
    "obj_id",
    "origin",
    "o",
    "qos",
    "unique_id",
    "uniq_id",
});

// Each platform's own keys, as documented.
const QHash<QString, KeySet> kPlatformKeys = {
    {"switch",
     keys({"command_template", "cmd_tpl", "command_topic",  "cmd_t",    "device_class", "dev_cla",
           "optimistic",       "opt",     "payload_off",    "pl_off",   "payload_on",   "pl_on",
           "retain",           "ret",     "state_off",      "stat_off", "state_on",     "stat_on",
           "state_topic",      "stat_t",  "value_template", "val_tpl"})},
    {"button", keys({"command_template", "cmd_tpl", "command_topic", "cmd_t", "device_class",
                     "dev_cla", "payload_press", "pl_prs", "retain", "ret"})},
    {"select",
     keys({"command_template", "cmd_tpl", "command_topic", "cmd_t", "optimistic", "opt", "options",
           "ops", "retain", "ret", "state_topic", "stat_t", "value_template", "val_tpl"})},
    {"binary_sensor",
     keys({"device_class", "dev_cla", "expire_after", "exp_aft", "force_update", "frc_upd",
           "off_delay", "off_dly", "payload_off", "pl_off", "payload_on", "pl_on", "state_topic",
           "stat_t", "value_template", "val_tpl"})},
    {"number", keys({"command_template",
                     "cmd_tpl",
                     "command_topic",
                     "cmd_t",
                     "device_class",
                     "dev_cla",
                     "min",
                     "max",
                     "mode",
                     "optimistic",
                     "opt",
                     "payload_reset",
                     "pl_rst",
                     "retain",
                     "ret",
                     "state_topic",
                     "stat_t",
                     "step",
                     "unit_of_measurement",
                     "unit_of_meas",
                     "value_template",
                     "val_tpl"})},
};

// Each platform's keys without which Home Assistant refuses the config.
const QHash<QString, QStringList> kRequiredKeys = {
    {"switch", {"command_topic"}},
    {"button", {"command_topic"}},
    {"select", {"command_topic", "options"}},
    {"binary_sensor", {"state_topic"}},
    {"number", {"command_topic"}},
};

// The keys allowed inside a payload's "device" object. They are kept apart from the entity's keys
// because the check looks at one level at a time: "sw_version" is right inside the device, but at
// the top of a switch's payload it is reported as unknown.
const KeySet kDeviceKeys = keys({
    "configuration_url",
    "cu",
    "connections",
    "cns",
    "hw_version",
    "hw",
    "identifiers",
    "ids",
    "manufacturer",
    "mf",
    "model",
    "mdl",
    "model_id",
    "mdl_id",
    "name",
    "serial_number",
    "sn",
    "suggested_area",
    "sa",
    "sw_version",
    "sw",
    "via_device",
});

// The keys allowed inside the "origin" object, checked at that level alone, as the device's are.
const KeySet kOriginKeys = keys({"name", "sw_version", "sw", "support_url", "url"});

// The settings the tests start from. Fields not set here keep MqttConfig's defaults, and the
// expected topics rest on these: "homeassistant" as the discovery prefix and "relay-panel" as the
// first level of the board's own topics. The version and the page given here come back in the
// tests as the device's "sw_version" and "configuration_url".
MqttConfig mqttConfig() {
    MqttConfig config;
    config.enabled = true;
    config.host = QStringLiteral("broker");
    config.swVersion = QStringLiteral("1.2.3");
    config.pageUrl = QStringLiteral("http://lab-pi:8640/");
    return config;
}

// The platform of a discovery topic: "<discovery>/<platform>/<node>/<object>/config".
QString platformOf(const QString& topic) {
    // Sections count from 0, so "homeassistant/switch/relay-panel/bancada_5/config" gives
    // "switch". This holds while the discovery prefix is a single level; a prefix with a slash in
    // it would shift the platform to a later section.
    return topic.section(u'/', 1, 1);
}

// Reads a payload as a JSON object. Text that does not parse, or is not an object, only gives a
// warning with the payload in it and comes back as an empty object, so it is the caller's checks
// on the keys that fail the test.
QJsonObject parsed(const QByteArray& payload) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    // Both conditions are needed: an array such as [1] parses without an error and still is no
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("not a JSON object: %s", payload.constData());
    }
    return document.object();
}

// Lists the keys of `object` that `known` lacks, so that a failure can name them all at once. Only
// the object's own level is looked at; nested objects such as the device need a call of their own.
QStringList outside(const QJsonObject& object, const KeySet& known) {
    QStringList unknown;
    for (const QString& key : object.keys()) {
        if (!known.contains(key)) {
            unknown.append(key);
        }
    }
    return unknown;
}

// The entity of `platform` whose unique id ends in `id`.
QJsonObject entity(const QList<DiscoveryEntry>& entries, const QString& platform,
                   const QString& id) {
    for (const DiscoveryEntry& entry : entries) {
        const QJsonObject config = parsed(entry.payload);
        // The underscore makes the id match as a whole part: "5" finds "relay-panel_bancada_5" but
        // would not find an id that ends in "_15". The platform is compared too, and the first
        // entry that meets both conditions is the one returned.
        if (platformOf(entry.topic) == platform &&
            config["unique_id"].toString().endsWith(u'_' + id)) {
            return config;
        }
    }
    // With no match the result is an empty object, whose fields read as empty text, so a caller
    // that compares them with the expected text fails there.
    return {};
}

// Names one relay and leaves the others at their default. The array counts from 0 and the board's
// relays from 1, so index 2 is the relay whose ids end in "3" and "3_ms".
RelayNames namedThird(const QString& name) {
    RelayNames names;
    names[2] = name;
    return names;
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name with "_data" adds, and
// QFETCH reads that row's columns by name and type. The class has no fields: each test builds its
// own settings and objects, so the tests do not depend on their order.
class MqttDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    // Every payload has only documented keys for its platform, its device and its origin,
    // and the keys its platform needs.
    void everyPayloadHasOnlyDocumentedKeys() {
        // One relay has a name, so a payload made from a given name goes through the same checks
        // as those with default names.
        const QList<DiscoveryEntry> entries =
            MqttDiscovery(mqttConfig(), QStringLiteral("bancada")).entries(namedThird("Bomba"));
        // The loop below would pass without checking anything if the list were empty.
        QVERIFY(!entries.isEmpty());
        for (const DiscoveryEntry& entry : entries) {
            const QString platform = platformOf(entry.topic);
            // Must come before the lookups below: reading an absent key from a const QHash gives
            // an empty value, so an unlisted platform would have no required keys at all and its
            // own keys would be reported as unknown.
            QVERIFY2(kPlatformKeys.contains(platform), qPrintable(entry.topic));
            const QJsonObject config = parsed(entry.payload);
            // The sum of two sets is their union. A switch may thus carry "unique_id" from the
            // common table and "command_topic" from its own, while "options", which belongs to the
            // select, is reported on it.
            const QStringList unknown = outside(config, kEntityKeys + kPlatformKeys[platform]);
            QVERIFY2(unknown.isEmpty(), qPrintable(entry.topic + ": " + unknown.join(u", ")));
            // The required keys are written in full only. A payload with "cmd_t" in place of
            // "command_topic" passes the check above and fails this one.
            for (const QString& key : kRequiredKeys[platform]) {
                QVERIFY2(config.contains(key), qPrintable(entry.topic + ": no " + key));
            }
            // An absent device reads as an empty object and has nothing unknown in it;
            // aBoardIsOneWholeDevice is the test that asks for the device's contents.
            const QStringList device = outside(config["device"].toObject(), kDeviceKeys);
            QVERIFY2(device.isEmpty(), qPrintable(entry.topic + ": device " + device.join(u",")));
            const QStringList origin = outside(config["origin"].toObject(), kOriginKeys);
            QVERIFY2(origin.isEmpty(), qPrintable(entry.topic + ": origin " + origin.join(u",")));
        }
    }

    // One device with the board's entities, each with ids of its own; the device carries the
    // version and the page, the origin names relay-panel.
    void aBoardIsOneWholeDevice() {
        // The empty argument means that no relay has a name of its own, so the entities carry
        // their default names.
        const QList<DiscoveryEntry> entries =
            MqttDiscovery(mqttConfig(), QStringLiteral("bancada")).entries({});
        QHash<QString, int> perPlatform;
        QSet<QString> topics;
        QSet<QString> uniqueIds;
        QSet<QString> objectIds;
        for (const DiscoveryEntry& entry : entries) {
            const QJsonObject config = parsed(entry.payload);
            // The hash is not const here, so a platform's first entry creates its count at 0
            // before it is raised to 1.
            ++perPlatform[platformOf(entry.topic)];
            topics.insert(entry.topic);
            uniqueIds.insert(config["unique_id"].toString());
            objectIds.insert(config["object_id"].toString());
            const QJsonObject device = config["device"].toObject();
            // Home Assistant joins entities into one device by their shared identifiers, so each
            // payload must carry this same single one. One that differed would split the board
            // into two devices.
            QCOMPARE(device["identifiers"].toArray(), QJsonArray{"relay-panel_bancada"});
            QCOMPARE(device["sw_version"].toString(), QStringLiteral("1.2.3"));
            QCOMPARE(device["configuration_url"].toString(), QStringLiteral("http://lab-pi:8640/"));
            QCOMPARE(config["origin"].toObject()["name"].toString(), QStringLiteral("relay-panel"));
            // Home Assistant puts the device's name before the entity's: never twice.
            QVERIFY2(!config["name"].toString().contains(u"bancada"), entry.payload.constData());
        }
        // Seven relays give a switch and a timing number each; the buttons are all on, all off and
        // read. With the select and the port's sensor that makes 7 + 7 + 3 + 1 + 1 = 19 entries.
        const QHash<QString, int> expected = {
            {"switch", 7}, {"number", 7}, {"button", 3}, {"select", 1}, {"binary_sensor", 1}};
        // The hashes are compared whole, so an entity of a platform not listed above fails as well
        // as a wrong count.
        QCOMPARE(perPlatform, expected);
        // A set keeps equal values once, so two entries with the same topic make it smaller than
        // the list. The same holds for the ids below, where two entries without an id would both
        // count as the same empty text.
        QCOMPARE(topics.size(), entries.size());
        QCOMPARE(uniqueIds.size(), entries.size());
        QCOMPARE(objectIds.size(), entries.size());
        // Relay 5's switch keeps the topic and unique id of earlier versions.
        QVERIFY(topics.contains("homeassistant/switch/relay-panel/bancada_5/config"));
        QCOMPARE(entity(entries, "switch", "5")["unique_id"].toString(),
                 QStringLiteral("relay-panel_bancada_5"));
        // topics() has to name the same topics that entries() gives payloads for, whatever the
        // order. The list is held in a variable because both iterators must come from one and the
        // same list.
        const QStringList listed = MqttDiscovery(mqttConfig(), "bancada").topics();
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), topics);
    }

    // An empty discovery prefix turns discovery off, and both calls have to agree on it: a topic
    // listed without an entry, or an entry without a listed topic, would break the match checked
    // above.
    void noDiscoveryPrefixGivesNone() {
        MqttConfig config = mqttConfig();
        config.discoveryPrefix.clear();
        QVERIFY(MqttDiscovery(config, QStringLiteral("b")).entries({}).isEmpty());
        QVERIFY(MqttDiscovery(config, QStringLiteral("b")).topics().isEmpty());
    }

    // Each entity points at the topics whose payloads relayd takes (the command tests below)
    // and gives, with the payloads it sends.
    void eachEntitySendsWhatItsTopicTakes_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // Only the fields given in a row are compared; a payload may hold others, whose keys
        // everyPayloadHasOnlyDocumentedKeys checks.
        QTest::addColumn<QJsonObject>("fields");
        // The root of the board's own topics: the default first level and then the board's id, "b"
        // in this test.
        const QString base = QStringLiteral("relay-panel/b");
        QTest::newRow("relay 2") << "switch"
                                 << "2"
                                 << "Relé 2"
                                 << QJsonObject{{"command_topic", base + "/relay/2/set"},
                                                {"state_topic", base + "/relay/2/state"},
                                                {"payload_on", "ON"},
                                                {"payload_off", "OFF"},
                                                {"availability_topic", base + "/availability"}};
        // The range is the one timingOfPayload() accepts: 3600000 ms, which is one hour, is taken
        // and 3600001 is refused. If the two limits drifted apart, Home Assistant would offer
        // values that relayd turns down.
        QTest::newRow("relay 2's timing")
            << "number"
            << "2_ms"
            << "Relé 2: tempo"
            << QJsonObject{{"command_topic", base + "/relay/2/ms/set"},
                           {"state_topic", base + "/relay/2/ms"},
                           {"min", 0},
                           {"max", 3600000},
                           {"step", 1},
                           {"unit_of_measurement", "ms"}};
        // This button and the next share one command topic and differ only in their payload. Both
        // payloads must be the exact capitals that setCommand() takes for "all", as it refuses
        // "on".
        QTest::newRow("Liga todos")
            << "button"
            << "all_on"
            << "Liga todos"
            << QJsonObject{{"command_topic", base + "/relay/all/set"}, {"payload_press", "ON"}};
        QTest::newRow("Desliga todos")
            << "button"
            << "all_off"
            << "Desliga todos"
            << QJsonObject{{"command_topic", base + "/relay/all/set"}, {"payload_press", "OFF"}};
        // The read topic lies outside the relay levels, so it is not mistaken for a relay's set
        // topic; setTopicsAreToldApart has a row for it.
        QTest::newRow("Estado") << "button"
                                << "read"
                                << "Estado"
                                << QJsonObject{{"command_topic", base + "/read/set"},
                                               {"payload_press", "READ"}};
        // A select sends the chosen option's text as its payload, so the options must be, letter
        // for letter and with their accent, the words powerUpCommand() takes. The array comparison
        // also fixes their order.
        QTest::newRow("power-up state")
            << "select"
            << "power_up"
            << "Estado ao ligar"
            << QJsonObject{
                   {"command_topic", base + "/power_up/set"},
                   {"state_topic", base + "/power_up/state"},
                   {"options", QJsonArray{"Último Estado", "Todos Ligados", "Todos Desligados"}},
                   {"entity_category", "config"}};
        // The sensor takes the availability topic as its state, which is why its on and off
        // payloads are the words "online" and "offline" rather than ON and OFF.
        QTest::newRow("the port") << "binary_sensor"
                                  << "port"
                                  << "Porta"
                                  << QJsonObject{{"state_topic", base + "/availability"},
                                                 {"payload_on", "online"},
                                                 {"payload_off", "offline"},
                                                 {"device_class", "connectivity"},
                                                 {"entity_category", "diagnostic"},
                                                 {"json_attributes_topic", base + "/attributes"}};
    }

    void eachEntitySendsWhatItsTopicTakes() {
        QFETCH(QString, platform);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QJsonObject, fields);
        const QJsonObject config =
            entity(MqttDiscovery(mqttConfig(), QStringLiteral("b")).entries({}), platform, id);
        // An entity that was not found comes back empty and fails here, before its fields are
        // looked at.
        QCOMPARE(config["name"].toString(), name);
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            // JSON values are compared with their type: a "min" of 0 does not equal the text "0",
            // and a key the payload lacks equals none of the expected values.
            QVERIFY2(config[it.key()] == it.value(), qPrintable(it.key()));
        }
        // The port's sensor is the board's availability: it is never unavailable itself.
        QCOMPARE(config.contains("availability_topic"), platform != u"binary_sensor");
    }

    // A relay's name is the text of its switch's and timing's names, whatever it holds;
    // topics and ids stay as they were without it.
    void aRelaysNameIsPayloadTextOnly_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("accents") << QStringLiteral("Bomba d'água");
        // The quote and the backslash have to be escaped in the payload. Pasted in as they are,
        // they would end the JSON string early and the payload would no longer parse.
        QTest::newRow("JSON's own characters") << QStringLiteral("a\"b\\c}{,");
        // In a topic the slashes would add levels, and "+" and "#" are wildcards that MQTT forbids
        // in a topic published to. The comparison of topics below shows that none of them gets
        // there.
        QTest::newRow("topic wildcards and levels") << QStringLiteral("sala/+/#");
        QTest::newRow("markup") << QStringLiteral("<script>alert(1)</script>");
    }

    void aRelaysNameIsPayloadTextOnly() {
        QFETCH(QString, name);
        // One object serves both calls, so the names are the only difference between the two
        // lists.
        const MqttDiscovery discovery(mqttConfig(), QStringLiteral("b"));
        const QList<DiscoveryEntry> named = discovery.entries(namedThird(name));
        const QList<DiscoveryEntry> plain = discovery.entries({});
        QCOMPARE(entity(named, "switch", "3")["name"].toString(), name);
        QCOMPARE(entity(named, "number", "3_ms")["name"].toString(), name + ": tempo");
        // Naming relay 3 must not touch its neighbour, which keeps its default name.
        QCOMPARE(entity(named, "switch", "4")["name"].toString(), QStringLiteral("Relé 4"));
        // Compared before the loop because the loop uses one index for both lists. QCOMPARE leaves
        // the test when it fails, so the index stays within the plain list.
        QCOMPARE(named.size(), plain.size());
        for (qsizetype i = 0; i < named.size(); ++i) {
            QCOMPARE(named[i].topic, plain[i].topic);
            QJsonObject renamed = parsed(named[i].payload);
            QJsonObject before = parsed(plain[i].payload);
            // Only the entity's own name is taken out, at the top level. The device's name inside
            // "device" is still compared, so a relay's name that leaked into it would be found.
            renamed.remove("name");
            before.remove("name");
            QCOMPARE(renamed, before);
        }
    }

    // What each command topic's payload sends to the board, or why it sends nothing.
    void commandPayloadsSendTheirLines_data() {
        QTest::addColumn<QString>("relay");  // a set topic's relay level; empty: power-up
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("timing");  // the relay's timing for a plain ON
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("refusal");
        // In the expected lines the second field is 0 for all relays or else the relay's number, L
        // goes with ON and D with OFF, and the line ends in a carriage return. A time in ms
        // follows only when a single relay is switched on.
        QTest::newRow("all on") << "all" << QByteArray("ON") << "0" << QByteArray("3;0;L;\r")
                                << QString();
        QTest::newRow("all off") << "all" << QByteArray("OFF") << "0" << QByteArray("3;0;D;\r")
                                 << QString();
        // The object is well formed and would do for a single relay. For "all" it is refused, with
        // the same reason as a wrong word, so the timing is not dropped silently.
        QTest::newRow("all with a timing") << "all" << QByteArray(R"({"state":"ON","ms":500})")
                                           << "0" << QByteArray() << "só ON ou OFF";
        QTest::newRow("all in small letters")
            << "all" << QByteArray("on") << "0" << QByteArray() << "só ON ou OFF";
        // Capitals matter in the topic's level too: "ALL" is taken as the name of a relay, so the
        // reason speaks of the relay and not of the payload.
        QTest::newRow("ALL is no relay")
            << "ALL" << QByteArray("ON") << "0" << QByteArray() << "o relé ALL não existe";
        QTest::newRow("plain ON carries the relay's timing")
            << "3" << QByteArray("ON") << "1500" << QByteArray("3;3;L;1500;\r") << QString();
        // The row gives both times: 1500 as the relay's own and 20 in the message. The line
        // carries 20.
        QTest::newRow("a given ms wins over it")
            << "3" << QByteArray(R"({"state":"ON","ms":20})") << "1500" << QByteArray("3;3;L;20;\r")
            << QString();
        // The relay's 1500 is passed in here as well and must leave no trace in the line.
        QTest::newRow("OFF has no timing")
            << "3" << QByteArray("OFF") << "1500" << QByteArray("3;3;D;\r") << QString();
        // The last field follows the order of the select's options: 1 for the first, 2 for the
        // second and 3 for the third.
        QTest::newRow("power-up: last")
            << "" << QByteArray("Último Estado") << "0" << QByteArray("1;1;1;\r") << QString();
        QTest::newRow("power-up: all on")
            << "" << QByteArray("Todos Ligados") << "0" << QByteArray("1;1;2;\r") << QString();
        QTest::newRow("power-up: all off")
            << "" << QByteArray("Todos Desligados") << "0" << QByteArray("1;1;3;\r") << QString();
        QTest::newRow("power-up: a script's word")
            << "" << QByteArray("on") << "0" << QByteArray() << "Último Estado, Todos Ligados";
        // The words are compared exactly, so a plain U in place of the accented one is refused
        // like any other word.
        QTest::newRow("power-up: without its accent")
            << "" << QByteArray("Ultimo Estado") << "0" << QByteArray() << "deve ser";
    }

    void commandPayloadsSendTheirLines() {
        QFETCH(QString, relay);
        QFETCH(QByteArray, payload);
        QFETCH(QString, timing);
        QFETCH(QByteArray, line);
        QFETCH(QString, refusal);
        const MqttCommand command =
            relay.isEmpty() ? powerUpCommand(payload) : setCommand(relay, payload, timing);
        // A refused payload must give no command at all. An expected list with one empty line in
        // it would not be the same thing, hence the two cases.
        QCOMPARE(command.commands, line.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{line});
        // Every text contains the empty text, so contains() alone would pass a good command that
        // also carried an error. Without an expected refusal the error itself must be empty;
        // otherwise the row gives only a part of the reason.
        QVERIFY2(refusal.isEmpty() ? command.error.isEmpty() : command.error.contains(refusal),
                 qPrintable(command.error));
    }

    // A JSON switch-on is one rule for both ways in: the same "ms" gives the same line, or
    // the same reason, through an MQTT set message and through the HTTP API.
    void aJsonSwitchOnReadsItsMsAsTheApiDoes_data() {
        // Kept as raw JSON text and not as a number, so that the rows can also hold null, a
        // fraction and a quoted string.
        QTest::addColumn<QByteArray>("ms");  // the value as JSON text; empty: no "ms" at all
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("refusal");
        const QString outOfRule =
            QStringLiteral("\"ms\" deve ser um número inteiro de 0 a 3600000");
        // Leaving "ms" out gives the same line as a 0: the relay stays on.
        QTest::newRow("none: stay on") << QByteArray() << QByteArray("3;3;L;0;\r") << QString();
        QTest::newRow("0") << QByteArray("0") << QByteArray("3;3;L;0;\r") << QString();
        QTest::newRow("500") << QByteArray("500") << QByteArray("3;3;L;500;\r") << QString();
        QTest::newRow("the most") << QByteArray("3600000") << QByteArray("3;3;L;3600000;\r")
                                  << QString();
        QTest::newRow("over the most") << QByteArray("3600001") << QByteArray() << outOfRule;
        QTest::newRow("negative") << QByteArray("-1") << QByteArray() << outOfRule;
        QTest::newRow("not whole") << QByteArray("1.5") << QByteArray() << outOfRule;
        // The value's type counts, not only its digits: 500 is taken and "500" is refused.
        QTest::newRow("digits as a string") << QByteArray("\"500\"") << QByteArray() << outOfRule;
        // A null is not the same as no "ms": the field is there and holds no whole number, so it
        // is refused instead of meaning "stay on".
        QTest::newRow("null") << QByteArray("null") << QByteArray() << outOfRule;
    }

    void aJsonSwitchOnReadsItsMsAsTheApiDoes() {
        QFETCH(QByteArray, ms);
        QFETCH(QByteArray, line);
        QFETCH(QString, refusal);
        // With 500 the field is "ms":500, the set message {"state":"ON","ms":500} and the HTTP
        // body {"ms":500}. With no value they are {"state":"ON"} and {}.
        const QByteArray field = ms.isEmpty() ? QByteArray() : "\"ms\":" + ms;
        // The comma goes in only together with the field; a comma before the closing brace would
        // be malformed JSON and would be refused for that instead.
        const MqttCommand mqtt =
            setCommand("3", "{\"state\":\"ON\"" + (field.isEmpty() ? "" : "," + field) + '}');
        const CommandRequest http = commandRequest({"relays", "3", "on"}, '{' + field + '}');
        const QList<QByteArray> lines = line.isEmpty() ? QList<QByteArray>{} : QList{line};
        QCOMPARE(mqtt.commands, lines);
        // The reasons are compared whole, not in part, so the two ways must use the same words.
        QCOMPARE(mqtt.error, refusal);
        QCOMPARE(http.commands, lines);
        QCOMPARE(http.error, refusal);
    }

    // What else a JSON body may hold is each way's own: a set message's state and ms, an HTTP
    // request's ms.
    void aJsonBodyNamesTheFieldsItsWayTakes() {
        // The hint at the end lists what this way takes. An HTTP request has no "state" among its
        // fields because the last part of its path already says on or off.
        QCOMPARE(setCommand("3", R"({"state":"ON","pulse":1})").error,
                 QStringLiteral("campo desconhecido \"pulse\" (use state, ms)"));
        QCOMPARE(commandRequest({"relays", "3", "on"}, R"({"pulse":1})").error,
                 QStringLiteral("campo desconhecido \"pulse\" (use ms)"));
        // Switching off takes no time, so even a valid "ms" is refused rather than ignored.
        QCOMPARE(commandRequest({"relays", "3", "off"}, R"({"ms":1})").error,
                 QStringLiteral("este comando não leva campos (veio \"ms\")"));
        // An array is valid JSON but no object. Each way refuses it in its own words, as a set
        // message may also be a plain ON or OFF.
        QCOMPARE(setCommand("3", "[1]").error,
                 QStringLiteral("a mensagem não é ON, OFF nem um objeto JSON"));
        QCOMPARE(commandRequest({"relays", "3", "on"}, "[1]").error,
                 QStringLiteral("o corpo do pedido não é um objeto JSON"));
        // A body of nothing but a space counts as no body: the relay is switched on with a time of
        // 0, which means it stays on.
        QCOMPARE(commandRequest({"relays", "3", "on"}, " ").commands,
                 QList<QByteArray>{"3;3;L;0;\r"});
    }

    void aTimingPayloadIsWholeMsInRange_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("ms");  // -1: refused
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("1500") << QByteArray("1500") << 1500;
        QTest::newRow("the most") << QByteArray("3600000") << 3600000;
        QTest::newRow("one past it") << QByteArray("3600001") << -1;
        QTest::newRow("a fraction") << QByteArray("1.5") << -1;
        QTest::newRow("negative") << QByteArray("-1") << -1;
        // An empty payload is refused and not read as 0, which would be a valid time.
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void aTimingPayloadIsWholeMsInRange() {
        QFETCH(QByteArray, payload);
        QFETCH(int, ms);
        const relay::link::TimingReading timing = timingOfPayload(payload);
        // An accepted time lies from 0 to 3600000, so -1 is free to stand for "no value".
        QCOMPARE(timing.ms.value_or(-1), ms);
        // Also checks the other direction: a refused payload must give a reason, and an accepted
        // one must not.
        QCOMPARE(timing.reason.startsWith(u"o tempo "), ms < 0);
    }

    // Topics a board listens on, told apart: a timing's set is not a relay's set.
    void setTopicsAreToldApart_data() {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QString>("relay");   // relayOfSet(); "-" for none
        QTest::addColumn<QString>("timing");  // relayOfTimingSet(); "-" for none
        QTest::newRow("relay") << "relay-panel/b/relay/3/set"
                               << "3"
                               << "-";
        QTest::newRow("all") << "relay-panel/b/relay/all/set"
                             << "all"
                             << "-";
        // This topic also begins with the relay's level and ends in "set". If relayOfSet() took it
        // too, a payload of 1500 would be handled as a switch command.
        QTest::newRow("a timing") << "relay-panel/b/relay/3/ms/set"
                                  << "-"
                                  << "3";
        // The topics object is built for board "b", so a topic of board "c" belongs to neither
        // kind.
        QTest::newRow("another board") << "relay-panel/c/relay/3/set"
                                       << "-"
                                       << "-";
        QTest::newRow("the read button") << "relay-panel/b/read/set"
                                         << "-"
                                         << "-";
    }

    void setTopicsAreToldApart() {
        QFETCH(QString, topic);
        QFETCH(QString, relay);
        QFETCH(QString, timing);
        const MqttTopics topics(mqttConfig(), QStringLiteral("b"));
        // Only a null text is shown as "-". An empty text that is not null stays empty and fails
        // the comparison, so the two functions must return null for a topic that is not theirs.
        const auto shown = [](const QString& level) { return level.isNull() ? "-" : level; };
        QCOMPARE(shown(topics.relayOfSet(topic)), relay);
        QCOMPARE(shown(topics.relayOfTimingSet(topic)), timing);
    }

    void thePageUrlIsOneOtherMachinesReach_data() {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QStringList>("hostNames");
        QTest::addColumn<QString>("url");
        QTest::newRow("a host name first")
            << "0.0.0.0" << QStringList{"lab-pi", "lab-pi.local"} << "http://lab-pi:8640/";
        QTest::newRow("the address listened on")
            << "192.168.0.7" << QStringList{} << "http://192.168.0.7:8640/";
        // An IPv6 address needs brackets in a URL, or its colons would run into the one before the
        // port.
        QTest::newRow("an IPv6 address") << "fe80::1" << QStringList{} << "http://[fe80::1]:8640/";
        // The name already has its brackets, and they must not be put on twice.
        QTest::newRow("an IPv6 host name")
            << "::" << QStringList{"[fe80::2]"} << "http://[fe80::2]:8640/";
    }

    void thePageUrlIsOneOtherMachinesReach() {
        QFETCH(QString, listen);
        QFETCH(QStringList, hostNames);
        QFETCH(QString, url);
        ServerConfig server;
        server.listen.setAddress(listen);
        server.hostNames = hostNames;
        QCOMPARE(discoveryPageUrl(server, 8640), url);
    }

    // The attributes: each of the four, null where there is none yet.
    void theAttributesTellTheLastReadingAndFailure() {
        // No reading yet is given as an empty time and a duration of -1, and no failure as an
        // empty text. Each must appear as JSON null with its key still there; comparing the whole
        // object also rules out further keys.
        const QJsonObject none = parsed(attributesPayload({}, -1, "/dev/ttyUSB0", {}));
        QCOMPARE(none, (QJsonObject{{"readAt", QJsonValue()},
                                    {"tookMs", QJsonValue()},
                                    {"port", "/dev/ttyUSB0"},
                                    {"lastFailure", QJsonValue()}}));
        // 1798761600 seconds after the epoch is the start of 2027 in UTC, and the remaining 250 ms
        // show that the text keeps the milliseconds.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'798'761'600'250, Qt::UTC);
        const QJsonObject some = parsed(attributesPayload(at, 100.5, "/dev/ttyUSB0", "sumiu"));
        QCOMPARE(some["readAt"].toString(), QStringLiteral("2027-01-01T00:00:00.250Z"));
        QCOMPARE(some["tookMs"].toDouble(), 100.5);
        QCOMPARE(some["lastFailure"].toString(), QStringLiteral("sumiu"));
    }
};

// Makes a main without a GUI application, so the test runs on a machine with no display. The moc
// file is included after it because the Q_OBJECT class is defined in this .cpp and not in a
// header.
QTEST_GUILESS_MAIN(MqttDiscoveryTest)
#include "mqtt_discovery_test.moc"
