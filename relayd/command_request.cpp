/*
 * Maps a request path and its body to board command lines, or to a refusal that says whether the
 * path or the input was wrong. The path picks a handler, which checks the body against the keys it
 * takes before it builds any line. Nothing is sent from here; the caller gets the lines in the
 * order they are to go out.
 */
#include "relayd/command_request.h"

#include <QJsonObject>

#include "link/command_set.h"
#include "relayd/command_body.h"

namespace relay::relayd {
namespace {

using Kind = CommandRequest::Kind;

CommandRequest bad(const QString& message) {
    return {Kind::BadInput, {}, message};
}

CommandRequest noSuchPath() {
    return {Kind::NoSuchPath, {}, {}};
}

CommandRequest commands(QList<QByteArray> lines) {
    return {Kind::Commands, std::move(lines), {}};
}

// The body as an object whose keys are all among `allowed` (an empty body has none); an
// error message otherwise.
QString readBody(const QByteArray& body, const QStringList& allowed, QJsonObject& object) {
    // An empty or blank body is accepted without parsing and leaves `object` as the caller made
    // it, so a required key has to be checked by the handler itself.
    if (body.trimmed().isEmpty()) {
        return {};
    }
    const CommandBody reading =
        readCommandBody(body, allowed, QStringLiteral("o corpo do pedido não é um objeto JSON"));
    object = reading.object;
    return reading.error;
}

// The relay of the path: 1 to 7, or all of them; 0 when it is neither.
int relayCode(const QString& text) {
    // relayCode returns 0 for a bad name, so this works only while kAllRelays is a value other
    // than 0.
    if (text == u"all") {
        return link::kAllRelays;
    }
    return link::relayFromText(text).value_or(0);
}

QList<QByteArray> stateQueries(int relay) {
    return relay == link::kAllRelays ? link::stateQueries()
                                     : QList<QByteArray>{link::stateQueryCommand(relay)};
}

CommandRequest switchRequest(const QString& relayText, const QString& action,
                             const QByteArray& body) {
    // The action is checked before the relay, so relays/9/blink is no such path, while relays/9/on
    // is bad input.
    if (action != u"on" && action != u"off" && action != u"read") {
        return noSuchPath();
    }
    const int relay = relayCode(relayText);
    if (relay == 0) {
        return bad(QStringLiteral("o relé \"%1\" não existe (use 1 a 7 ou all)").arg(relayText));
    }
    // For any other action, and for all relays at once, the allowed list is empty, so {"ms": 500}
    // sent to relays/all/on is refused as a field the command does not take.
    const bool takesTiming = action == u"on" && relay != link::kAllRelays;
    QJsonObject object;
    const QString error =
        readBody(body, takesTiming ? QStringList{QStringLiteral("ms")} : QStringList{}, object);
    if (!error.isEmpty()) {
        return bad(error);
    }
    if (action == u"off") {
        return commands({link::switchOffCommand(relay)});
    }
    if (action == u"read") {
        return commands(stateQueries(relay));
    }
    const BodySwitchOn on = switchOnOfBody(relay, object);
    if (!on.error.isEmpty()) {
        return bad(on.error);
    }
    return commands({on.command});
}

CommandRequest powerUpRequest(const QByteArray& body) {
    QJsonObject object;
    const QString error = readBody(body, {QStringLiteral("mode")}, object);
    if (!error.isEmpty()) {
        return bad(error);
    }
    // toString() gives an empty string for a missing "mode" and for one that is not a string, such
    // as 1, so both go through the same word lookup.
    const std::optional<link::PowerUpMode> mode =
        link::powerUpModeFromWord(object.value(u"mode").toString());
    if (!mode) {
        return bad(QStringLiteral("\"mode\" deve ser \"last\", \"on\" ou \"off\""));
    }
    return commands({link::powerUpCommand(*mode)});
}

CommandRequest readRequest(const QByteArray& body) {
    QJsonObject object;
    const QString error = readBody(body, {}, object);
    if (!error.isEmpty()) {
        return bad(error);
    }
    return commands(link::stateQueries());
}

}  // namespace

CommandRequest commandRequest(const QStringList& path, const QByteArray& body) {
    // The size is tested first because the indexes that follow need three parts. The comparisons
    // further down match the whole list, so "read/all" is no such path.
    if (path.size() == 3 && path[0] == u"relays") {
        return switchRequest(path[1], path[2], body);
    }
    if (path == QStringList{QStringLiteral("power-up")}) {
        return powerUpRequest(body);
    }
    if (path == QStringList{QStringLiteral("read")}) {
        return readRequest(body);
    }
    return noSuchPath();
}

}  // namespace relay::relayd
