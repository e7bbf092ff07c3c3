/*
 * Builds the JSON texts for boards, their relays, commands and traffic. Each public function makes
 * its own JsonWriter, or has boardEvent make one, and returns the finished text; the local write
 * helpers add shared pieces to a writer handed to them. Keys go out in alphabetical order within
 * each object, so a new or optional field has to be written at its sorted place, also with regard
 * to what a helper writes before or after it.
 */
#include "relayd/api_json.h"

#include "link/traffic_text.h"
#include "relayd/json_writer.h"

namespace relay::relayd {

namespace {

// States and names are matched by index, so names needs an entry, possibly empty, for each state.
// Relays are numbered from 1: index 0 goes out as relay 1.
void writeRelays(JsonWriter& json, const RelayStates& states, const RelayNames& names) {
    json.key("relays").beginArray();
    for (size_t index = 0; index < states.size(); ++index) {
        const RelayState& state = states[index];
        json.beginObject();
        if (!names[index].isEmpty()) {
            json.field("name", names[index]);
        }
        json.key("on");
        // A state without a value becomes null, so that a client can tell "not known" from "off".
        state.on ? json.value(*state.on) : json.null();
        json.key("readAt");
        state.readAt.isValid() ? json.value(isoTime(state.readAt)) : json.null();
        json.field("readFailed", state.readFailed).field("relay", static_cast<int>(index) + 1);
        json.endObject();
    }
    json.endArray();
}

// The board's own fields, between "board" and "type" in an event's sorted keys.
void writeBoardFields(JsonWriter& json, const Board& board) {
    // Left out when empty, so the presence of the key itself tells a client that there is a
    // failure to show.
    if (!board.failure().isEmpty()) {
        json.field("failure", board.failure());
    }
    json.field("name", board.name())
        .field("open", board.isUp())
        .field("pollMs", static_cast<qint64>(board.config().poll.count()))
        .field("port", board.portName());
    writeRelays(json, board.states(), board.config().relayNames);
}

void writeBoard(JsonWriter& json, const Board& board) {
    json.beginObject();
    writeBoardFields(json, board);
    json.endObject();
}

// A framedNs of 0 marks a reply that was not completed: the object then has "cut" and no "tookMs",
// and "reply" holds what there is. Otherwise the time runs from sending to the framed reply.
void writeExchange(JsonWriter& json, const link::Transaction& exchange) {
    json.beginObject().field("command", link::readableLine(exchange.command));
    if (exchange.framedNs == 0) {
        json.field("cut", true);  // sent; its reply was cut short
    }
    json.field("reply", link::readableLine(exchange.reply));
    if (exchange.framedNs != 0) {
        // Converted to double before dividing, which keeps fractions: sent at 1000000 ns and
        // framed at 13500000 ns gives 12.5 ms.
        json.field("tookMs", static_cast<double>(exchange.framedNs - exchange.sentNs) / 1e6);
    }
    json.endObject();
}

// A traffic line's fields, after an event's "board" and before its "type".
void writeTrafficFields(JsonWriter& json, const TrafficRecord& record) {
    if (!record.seat.client.isEmpty()) {
        json.field("client", record.seat.client);
    }
    json.field("line", link::readableLine(record.line));
    if (!record.seat.name.isEmpty()) {
        json.field("seat", record.seat.name);
    }
    // Both times come from the same timeMs, one as UTC text and one as the number.
    json.field("seq", record.sequence)
        .field("time", isoTime(QDateTime::fromMSecsSinceEpoch(record.timeMs, Qt::UTC)))
        .field("timeMs", record.timeMs);
    // Zero means that no duration was recorded, so the field is left out instead of claiming 0 ms.
    if (record.tookNs != 0) {
        json.field("tookMs", static_cast<double>(record.tookNs) / 1e6);
    }
}

// The board's name appears twice: as "board", the key that the other board events use too, and as
// "name" among the board's own fields.
QByteArray boardEvent(const Board& board, QStringView type) {
    JsonWriter json;
    json.beginObject().field("board", board.name());
    writeBoardFields(json, board);
    json.field("type", type).endObject();
    return json.text();
}

}  // namespace

QByteArray boardDocument(const Board& board) {
    JsonWriter json;
    writeBoard(json, board);
    return json.text();
}

QByteArray boardsDocument(const QList<Board*>& boards) {
    JsonWriter json;
    json.beginObject().key("boards").beginArray();
    for (const Board* board : boards) {
        writeBoard(json, *board);
    }
    json.endArray().endObject();
    return json.text();
}

// The exchanges are written whether or not the command failed, so a failure still shows those the
// outcome holds. The relays are the board's states at the time of this call, not worked out from
// the exchanges.
QByteArray commandDocument(const Board& board, const JobOutcome& outcome) {
    JsonWriter json;
    json.beginObject().field("board", board.name());
    if (!outcome.ok()) {
        json.field("error", outcome.failure);
    }
    json.key("exchanges").beginArray();
    for (const link::Transaction& exchange : outcome.exchanges) {
        writeExchange(json, exchange);
    }
    json.endArray();
    writeRelays(json, board.states(), board.config().relayNames);
    json.endObject();
    return json.text();
}

// Records keep the order of the list; an empty list gives an empty "lines" array, not a missing
// key.
QByteArray linesDocument(const QString& board, const QList<TrafficRecord>& records) {
    JsonWriter json;
    json.beginObject().field("board", board).key("lines").beginArray();
    for (const TrafficRecord& record : records) {
        json.beginObject();
        writeTrafficFields(json, record);
        json.endObject();
    }
    json.endArray().endObject();
    return json.text();
}

QByteArray errorDocument(const QString& message) {
    JsonWriter json;
    json.beginObject().field("error", message).endObject();
    return json.text();
}

QByteArray ticketDocument(const QByteArray& ticket) {
    JsonWriter json;
    json.beginObject().key("ticket").utf8(ticket).endObject();
    return json.text();
}

// Unlike the relays of a board, "on" cannot be null here and readAt is written without a check, so
// the caller must pass a state that was read and a valid time.
QByteArray stateEvent(const QString& board, int relay, bool on, const QDateTime& readAt,
                      const QString& relayName) {
    JsonWriter json;
    json.beginObject().field("board", board);
    if (!relayName.isEmpty()) {
        json.field("name", relayName);
    }
    json.field("on", on)
        .field("readAt", isoTime(readAt))
        .field("relay", relay)
        .field("type", u"state")
        .endObject();
    return json.text();
}

QByteArray trafficEvent(const QString& board, const TrafficRecord& record) {
    JsonWriter json;
    json.beginObject().field("board", board);
    writeTrafficFields(json, record);
    json.field("type", u"traffic").endObject();
    return json.text();
}

// Carries only the open state and the message, if there is one; no relay states go with it.
QByteArray upEvent(const QString& board, bool up, const QString& message) {
    JsonWriter json;
    json.beginObject().field("board", board);
    if (!message.isEmpty()) {
        json.field("failure", message);
    }
    json.field("open", up).field("type", u"board").endObject();
    return json.text();
}

// The name given only labels the event; it does not filter the list, so the caller chooses which
// boards go in.
QByteArray snapshotEvent(const QList<const Board*>& boards, const QString& board) {
    JsonWriter json;
    json.beginObject();
    if (!board.isEmpty()) {
        json.field("board", board);
    }
    json.key("boards").beginArray();
    for (const Board* each : boards) {
        writeBoard(json, *each);
    }
    json.endArray().field("type", u"snapshot").endObject();
    return json.text();
}

QByteArray addedEvent(const Board& board) {
    return boardEvent(board, u"added");
}

// Carries the name the board has at this call and no earlier one, so it must be called after the
// rename to show the new name.
QByteArray renamedEvent(const Board& board) {
    return boardEvent(board, u"renamed");
}

// Takes the name instead of a Board, so it can be built when the board object no longer exists.
QByteArray removedEvent(const QString& board) {
    JsonWriter json;
    json.beginObject().field("board", board).field("type", u"removed").endObject();
    return json.text();
}

}  // namespace relay::relayd
