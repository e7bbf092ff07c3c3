#include "relayd/api_json.h"

#include "link/traffic_text.h"
#include "relayd/json_shape.h"

namespace relay::relayd {

// Every command's answer carries the seven relays: their objects are made from a shape.
QJsonArray relaysJson(const RelayStates& states, const RelayNames& names) {
    static const QJsonObject shape = jsonShape({u"relay", u"on", u"readAt", u"readFailed"});
    QJsonArray relays;
    for (size_t index = 0; index < states.size(); ++index) {
        const RelayState& state = states[index];
        QJsonObject relay = shape;
        relay[u"relay"] = static_cast<int>(index) + 1;
        relay[u"on"] = state.on ? QJsonValue(*state.on) : QJsonValue();
        relay[u"readAt"] =
            state.readAt.isValid() ? QJsonValue(isoTime(state.readAt)) : QJsonValue();
        relay[u"readFailed"] = state.readFailed;
        if (!names[index].isEmpty()) {
            relay.insert(QStringLiteral("name"), names[index]);
        }
        relays.append(relay);
    }
    return relays;
}

QJsonObject boardJson(const Board& board) {
    QJsonObject json{
        {QStringLiteral("name"), board.name()},
        {QStringLiteral("port"), board.portName()},
        {QStringLiteral("open"), board.isUp()},
        {QStringLiteral("pollMs"), static_cast<qint64>(board.config().poll.count())},
        {QStringLiteral("relays"), relaysJson(board.states(), board.config().relayNames)},
    };
    if (!board.failure().isEmpty()) {
        json.insert(QStringLiteral("failure"), board.failure());
    }
    return json;
}

QJsonObject outcomeJson(const Board& board, const JobOutcome& outcome) {
    static const QJsonObject shape = jsonShape({u"command", u"reply"});
    QJsonArray exchanges;
    for (const link::Transaction& exchange : outcome.exchanges) {
        QJsonObject json = shape;
        json[u"command"] = link::readableLine(exchange.command);
        json[u"reply"] = link::readableLine(exchange.reply);
        if (exchange.framedNs == 0) {
            json.insert(QStringLiteral("cut"), true);  // sent; its reply was cut short
        } else {
            json.insert(QStringLiteral("tookMs"),
                        static_cast<double>(exchange.framedNs - exchange.sentNs) / 1e6);
        }
        exchanges.append(json);
    }
    QJsonObject json{{QStringLiteral("board"), board.name()},
                     {QStringLiteral("exchanges"), exchanges}};
    if (!outcome.ok()) {
        json.insert(QStringLiteral("error"), outcome.failure);
    }
    return json;
}

QJsonObject trafficJson(const TrafficRecord& record) {
    QJsonObject json{
        {QStringLiteral("seq"), record.sequence},
        {QStringLiteral("timeMs"), record.timeMs},
        {QStringLiteral("time"), isoTime(QDateTime::fromMSecsSinceEpoch(record.timeMs, Qt::UTC))},
        {QStringLiteral("line"), link::readableLine(record.line)},
    };
    if (record.tookNs != 0) {
        json.insert(QStringLiteral("tookMs"), static_cast<double>(record.tookNs) / 1e6);
    }
    if (!record.seat.name.isEmpty()) {
        json.insert(QStringLiteral("seat"), record.seat.name);
    }
    if (!record.seat.client.isEmpty()) {
        json.insert(QStringLiteral("client"), record.seat.client);
    }
    return json;
}

QJsonObject errorJson(const QString& message) {
    return {{QStringLiteral("error"), message}};
}

QJsonObject stateEvent(const QString& board, int relay, bool on, const QDateTime& readAt,
                       const QString& relayName) {
    QJsonObject json{{QStringLiteral("type"), QStringLiteral("state")},
                     {QStringLiteral("board"), board},
                     {QStringLiteral("relay"), relay},
                     {QStringLiteral("on"), on},
                     {QStringLiteral("readAt"), isoTime(readAt)}};
    if (!relayName.isEmpty()) {
        json.insert(QStringLiteral("name"), relayName);
    }
    return json;
}

QJsonObject trafficEvent(const QString& board, const TrafficRecord& record) {
    QJsonObject json = trafficJson(record);
    json.insert(QStringLiteral("type"), QStringLiteral("traffic"));
    json.insert(QStringLiteral("board"), board);
    return json;
}

QJsonObject upEvent(const QString& board, bool up, const QString& message) {
    QJsonObject json{{QStringLiteral("type"), QStringLiteral("board")},
                     {QStringLiteral("board"), board},
                     {QStringLiteral("open"), up}};
    if (!message.isEmpty()) {
        json.insert(QStringLiteral("failure"), message);
    }
    return json;
}

QJsonObject snapshotEvent(const QList<const Board*>& boards, const QString& board) {
    QJsonArray list;
    for (const Board* each : boards) {
        list.append(boardJson(*each));
    }
    QJsonObject json{{QStringLiteral("type"), QStringLiteral("snapshot")},
                     {QStringLiteral("boards"), list}};
    if (!board.isEmpty()) {
        json.insert(QStringLiteral("board"), board);
    }
    return json;
}

namespace {

QJsonObject boardEvent(const Board& board, const QString& type) {
    QJsonObject json = boardJson(board);
    json.insert(QStringLiteral("type"), type);
    json.insert(QStringLiteral("board"), board.name());
    return json;
}

}  // namespace

QJsonObject addedEvent(const Board& board) {
    return boardEvent(board, QStringLiteral("added"));
}

QJsonObject renamedEvent(const Board& board) {
    return boardEvent(board, QStringLiteral("renamed"));
}

QJsonObject removedEvent(const QString& board) {
    return {{QStringLiteral("type"), QStringLiteral("removed")}, {QStringLiteral("board"), board}};
}

}  // namespace relay::relayd
