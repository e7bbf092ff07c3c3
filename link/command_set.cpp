/*
 * Builds every outgoing line as bytes and throws Error instead of returning one when a relay
 * number or typed text is refused. The builders share two gates: a range check whose upper bound
 * the caller picks, and a scan for control characters. No function here keeps state or sends
 * anything, so they can be called in any order.
 */
#include "link/command_set.h"

#include <optional>

#include "link/error.h"
#include "link/refusals.h"

namespace relay::link {
namespace {

constexpr char kEnd = '\r';

void requireRelay(int relay, int highest) {
    // Switching passes kAllRelays as `highest` and a state query passes kRelayCount, so 8 is
    // accepted by the first and refused by the second.
    if (relay < 1 || relay > highest) {
        throw Error(refusalMessage(Refusal::NoSuchRelay, relay));
    }
}

// The wire number of a relay code: 1 to 7 as they are, 8 (all relays) as 0.
QByteArray target(int relayCode) {
    requireRelay(relayCode, kAllRelays);
    return QByteArray::number(relayCode == kAllRelays ? 0 : relayCode);
}

// The first control character of `text`, or nothing.
std::optional<QChar> controlCharacterIn(const QString& text) {
    for (QChar c : text) {
        // This is the Unicode category Cc, so a tab, DEL or U+0085 is refused as well as CR and
        // LF.
        if (c.category() == QChar::Other_Control) {
            return c;
        }
    }
    return std::nullopt;
}

QByteArray timingField(int relay, const QString& timing) {
    if (const auto c = controlCharacterIn(timing)) {
        throw Error(refusalMessage(Refusal::ControlInTiming, relay, c->unicode()));
    }
    return timing.toUtf8();
}

}  // namespace

QByteArray switchOnCommand(int relayCode, const QString& timing) {
    const QByteArray head = "3;" + target(relayCode) + ";L;";
    // Code 8 gives "3;0;L;" and CR, with no timing field. Relay 3 with an empty timing gives
    // "3;3;L;;" and CR, because the field's separator stays.
    if (relayCode == kAllRelays) {
        return head + kEnd;
    }
    return head + timingField(relayCode, timing) + ';' + kEnd;
}

QByteArray switchOffCommand(int relayCode) {
    return "3;" + target(relayCode) + ";D;" + kEnd;
}

QByteArray stateQueryCommand(int relay) {
    requireRelay(relay, kRelayCount);
    return "2;" + QByteArray::number(relay) + ';' + kEnd;
}

QList<QByteArray> stateQueries() {
    QList<QByteArray> queries;
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        queries.append(stateQueryCommand(relay));
    }
    return queries;
}

QByteArray powerUpCommand(PowerUpMode mode) {
    return "1;1;" + QByteArray::number(static_cast<int>(mode)) + ';' + kEnd;
}

QByteArray serviceLine(const QString& text) {
    if (const auto c = controlCharacterIn(text)) {
        throw Error(refusalMessage(Refusal::ControlInLine, 0, c->unicode()));
    }
    return text.toUtf8() + kEnd;
}

std::optional<int> relayFromText(const QString& text) {
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        // Comparing with the number's own text, rather than parsing, is what turns away "03" and
        // "+3".
        if (text == QString::number(relay)) {
            return relay;
        }
    }
    return std::nullopt;
}

bool relayIsOn(const QByteArray& stateReply) {
    // The size test comes first because at(2) needs at least three bytes.
    return stateReply.size() > 2 && stateReply.at(2) == '1';
}

QString stateCaption(bool on) {
    return on ? QStringLiteral("Ligado") : QStringLiteral("Desligado");
}

QString relayCaption(int relay) {
    return QStringLiteral("Relé %1").arg(relay);
}

}  // namespace relay::link
