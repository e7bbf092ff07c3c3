/*
 * Turns the result of a call, or the list of serial devices, into UTF-8 bytes, as an aligned table
 * with Portuguese headings or as indented JSON with English keys. The tables gather rows of
 * strings first and hand them to one layout step, since a column's width is known only once its
 * last row is in; the JSON is built from the smallest record outwards. Both forms read the same
 * Outcome and keep no state of their own. Each action record points at an Action inside the
 * Invocation, so the Invocation must still be alive when an Outcome is rendered.
 */
#include "cli/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>

#include "cli/state_reading.h"
#include "link/command_set.h"
#include "link/traffic_text.h"
#include "port/setting_names.h"

namespace relay::cli {
namespace {

// "Relé 3", or "Relé 3 (Bomba d'água)" for a relay named in relayd's file.
QString relayTitle(const Outcome& outcome, int relay) {
    // value() gives an empty string for a relay without an entry and inserts nothing, so a call at
    // a port, where no names are kept, shows the plain caption.
    const QString name = outcome.relayNames.value(relay);
    const QString caption = link::relayCaption(relay);
    // Both arguments go into one arg() call, so a "%1" or "%2" inside a relay's name is not taken
    // for a placeholder.
    return name.isEmpty() ? caption : QStringLiteral("%1 (%2)").arg(caption, name);
}

// Pairs by position: exchange `index` of a state query answers queried relay `index`. A query must
// therefore hold no more framed exchanges than relays, or at() runs past the list; for relayd's
// answers ServerSession::keepExchanges() sees to that. Other actions and unframed exchanges get an
// empty cell.
QString stateText(const Outcome& outcome, const ActionRecord& action, qsizetype index) {
    const ExchangeRecord& exchange = action.exchanges.at(index);
    if (action.action->queriedRelays.isEmpty() || !exchange.framed) {
        return {};
    }
    const std::optional<bool> on = stateReading(exchange.transaction.reply);
    return QStringLiteral("%1: %2").arg(
        relayTitle(outcome, action.action->queriedRelays.at(index)),
        on ? link::stateCaption(*on) : QStringLiteral("indeterminado"));
}

// A reply cut short shows what had come of it, if anything, before the mark.
QString replyText(const ExchangeRecord& exchange) {
    // Tested before the empty reply below: a wait that was cut off with no bytes received must
    // read as interrupted, not as a board that stayed silent.
    if (!exchange.framed) {
        const QString mark = QStringLiteral("(interrompido)");
        const QByteArray& part = exchange.transaction.reply;
        return part.isEmpty() ? mark : link::readableLine(part) + u' ' + mark;
    }
    if (exchange.transaction.reply.isEmpty()) {
        return QStringLiteral("(sem resposta)");
    }
    return link::readableLine(exchange.transaction.reply);
}

// Rows of cells, each column as wide as its widest cell, two blanks between columns.
QByteArray aligned(const QList<QStringList>& rows) {
    // Grows to the longest row, new columns starting at 0, so rows may differ in length.
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (qsizetype c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // The last cell of a row gets no padding. With a widest cell of 4, any other cell in
            // that column is filled to 6, which leaves the two blanks.
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        }
        // An empty last cell, such as the state of a command that is no query, would leave the
        // padding of the cell before it at the line's end.
        while (line.endsWith(u' ')) {
            line.chop(1);
        }
        text += line + u'\n';
    }
    // Converted only now because the widths count UTF-16 units: "Ação" counts as 4 there but takes
    // 6 bytes in UTF-8, which would shift the columns.
    return text.toUtf8();
}

// "hex" carries the exact bytes, for scripts that should not have to parse the readable form.
QJsonObject bytesJson(const QByteArray& bytes) {
    return {{"text", link::readableLine(bytes)}, {"hex", QString::fromLatin1(bytes.toHex())}};
}

QJsonObject exchangeJson(const ExchangeRecord& exchange) {
    const link::Transaction& t = exchange.transaction;
    QJsonObject object{{"command", bytesJson(t.command)},
                       {"reply", bytesJson(t.reply)},
                       {"framed", exchange.framed},
                       {"answered", exchange.framed && !t.reply.isEmpty()},
                       {"sentMs", monotonicMs(t.sentNs)}};
    // An unframed exchange may have a framedNs of 0, which would give a huge negative time, so the
    // key stays but holds null. Framed example: sent at 5000000 ns and framed at 105210000 ns
    // gives 100.21.
    object.insert("framedAfterMs",
                  exchange.framed ? QJsonValue(monotonicMs(t.framedNs - t.sentNs)) : QJsonValue());
    return object;
}

// The relay's state as read from its reply; "on" is null when the reply is no reading.
QJsonObject stateJson(int relay, const ExchangeRecord& exchange, const QString& name) {
    const QByteArray& reply = exchange.transaction.reply;
    const std::optional<bool> on = stateReading(reply);
    QJsonObject state{
        {"relay", relay}, {"on", on ? QJsonValue(*on) : QJsonValue()}, {"reply", bytesJson(reply)}};
    if (!name.isEmpty()) {
        state.insert("name", name);
    }
    return state;
}

QJsonArray unaskedJson(const QList<UnaskedLine>& lines) {
    QJsonArray array;
    for (const UnaskedLine& line : lines) {
        // The time joins "text" and "hex" in the same object, with no nested one for the bytes.
        QJsonObject object = bytesJson(line.bytes);
        object.insert("loggedMs", monotonicMs(line.loggedNs));
        array.append(object);
    }
    return array;
}

QJsonObject actionJson(const Outcome& outcome, const ActionRecord& action) {
    QJsonArray exchanges;
    QJsonArray states;
    for (qsizetype i = 0; i < action.exchanges.size(); ++i) {
        const ExchangeRecord& exchange = action.exchanges.at(i);
        exchanges.append(exchangeJson(exchange));
        // Unframed exchanges are skipped, so "states" can be shorter than "exchanges"; each entry
        // carries its relay number and should be matched by that, not by position.
        if (!action.action->queriedRelays.isEmpty() && exchange.framed) {
            const int relay = action.action->queriedRelays.at(i);
            states.append(stateJson(relay, exchange, outcome.relayNames.value(relay)));
        }
    }
    QJsonObject object{{"action", action.action->text}, {"exchanges", exchanges}};
    // A state query keeps the key even when no reply was framed, as an empty array; other actions
    // have no such key.
    if (!action.action->queriedRelays.isEmpty()) {
        object.insert("states", states);
    }
    return object;
}

}  // namespace

QByteArray outcomeTable(const Outcome& outcome) {
    QList<QStringList> rows = {{QStringLiteral("Ação"), QStringLiteral("Enviado"),
                                QStringLiteral("Recebido"), QStringLiteral("Estado")}};
    for (const ActionRecord& action : outcome.actions) {
        for (qsizetype i = 0; i < action.exchanges.size(); ++i) {
            const ExchangeRecord& exchange = action.exchanges.at(i);
            // Only an action's first row shows its text; the blank cells below mark further
            // exchanges of the same action.
            rows.append({i == 0 ? action.action->text : QString(),
                         link::readableLine(exchange.transaction.command), replyText(exchange),
                         stateText(outcome, action, i)});
        }
    }
    // The heading alone means no exchange took place, and then nothing at all is returned.
    return rows.size() > 1 ? aligned(rows) : QByteArray();
}

QByteArray outcomeJson(const Invocation& invocation, const Outcome& outcome) {
    QJsonArray actions;
    for (const ActionRecord& action : outcome.actions) {
        actions.append(actionJson(outcome, action));
    }
    // "answered" covers replies only: a reply that is no reading leaves it true, though
    // exitStatus() then gives 1.
    QJsonObject document{{"port", outcome.device},
                         {"actions", actions},
                         {"unasked", unaskedJson(outcome.unasked)},
                         {"answered", outcome.allAnswered()}};
    // An empty server URL marks a call made at a local port, whose rate and framing are the call's
    // own.
    if (invocation.server.isEmpty()) {
        document.insert("rate", invocation.rate);
        document.insert("framing", invocation.framingText);
    } else {
        document.insert("server", invocation.server.toString());
        document.insert("board", invocation.board);
    }
    if (!outcome.failure.isEmpty()) {
        document.insert("error", outcome.failure);
    }
    if (outcome.signal != 0) {
        document.insert("signal", outcome.signal);
    }
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

QByteArray portListTable(const QList<platform::SerialDevice>& devices,
                         const QList<platform::PortMapping>& mappings) {
    QByteArray text;
    if (devices.isEmpty()) {
        text += QStringLiteral("Nenhuma porta serial encontrada.\n").toUtf8();
    } else {
#ifdef Q_OS_WIN
        // Windows has no stable names beside the COM names themselves.
        QList<QStringList> rows = {{QStringLiteral("Porta"), QStringLiteral("Descrição")}};
        for (const platform::SerialDevice& device : devices) {
            rows.append({device.path, device.description});
        }
#else
        QList<QStringList> rows = {{QStringLiteral("Dispositivo"),
                                    QStringLiteral("Nome em /dev/serial/by-id"),
                                    QStringLiteral("Descrição")}};
        for (const platform::SerialDevice& device : devices) {
            rows.append({device.path,
                         device.byIdName.isEmpty() ? QStringLiteral("-") : device.byIdName,
                         device.description});
        }
#endif
        text += aligned(rows);
    }
    for (const platform::PortMapping& mapping : mappings) {
        QString line =
            QStringLiteral("%1 -> %2").arg(port::portLabel(mapping.portNumber), mapping.device);
        if (mapping.chosenByEnvironment) {
            line += QStringLiteral(" (RELAY_PANEL_COM%1)").arg(mapping.portNumber);
        }
        if (!mapping.present) {
            line += QStringLiteral(" (não existe)");
        }
        // Each mapping starts with the newline that ends the line before it. The text above
        // already ends in one, so the first mapping's newline becomes a blank line between the two
        // parts.
        text += (u'\n' + line).toUtf8();
    }
    // Closes the last mapping's line; without mappings the text already ends in a newline.
    return mappings.isEmpty() ? text : text + '\n';
}

// Unlike the table, this has the same keys on every platform, gives a missing by-id name as it is
// instead of "-", and leaves an empty list as an empty array.
QByteArray portListJson(const QList<platform::SerialDevice>& devices,
                        const QList<platform::PortMapping>& mappings) {
    QJsonArray deviceList;
    for (const platform::SerialDevice& device : devices) {
        deviceList.append(QJsonObject{
            {"path", device.path}, {"byId", device.byIdName}, {"description", device.description}});
    }
    QJsonArray portList;
    for (const platform::PortMapping& mapping : mappings) {
        portList.append(QJsonObject{{"com", mapping.portNumber},
                                    {"device", mapping.device},
                                    {"fromEnvironment", mapping.chosenByEnvironment},
                                    {"present", mapping.present}});
    }
    return QJsonDocument(QJsonObject{{"devices", deviceList}, {"ports", portList}})
        .toJson(QJsonDocument::Indented);
}

QByteArray traceLine(qint64 ns, const QByteArray& logLine) {
    // Fixed notation with three decimals keeps microseconds and avoids an exponent: 81234567000 ns
    // prints as 81234.567.
    return QByteArray::number(monotonicMs(ns), 'f', 3) + ' ' +
           link::readableLine(logLine).toUtf8() + '\n';
}

}  // namespace relay::cli
