/*
 * Works out, from one finished exchange, which relays must be queried next, and tells a state
 * query from other lines. Both jobs split the command into fields with the same helper and then
 * match it by field count and content. A line that does not fit gives an empty result, not an
 * error. No state is kept between calls, so their order does not matter.
 */
#include "relayd/board_read_back.h"

#include "link/command_set.h"

namespace relay::relayd {
namespace {

// The fields of a line, each closed by ';' and the line by CR; nothing when it is not so.
std::optional<QList<QByteArray>> fieldsOf(const QByteArray& command) {
    if (!command.endsWith(";\r")) {
        return std::nullopt;
    }
    // The last ';' goes with the CR, so no empty field trails: "3;2;L;500;\r" gives 3, 2, L and
    // 500.
    QList<QByteArray> fields = command.chopped(2).split(';');
    return fields;
}

std::optional<int> relayField(const QByteArray& field, int lowest) {
    // The digit comparison works for single-digit relay numbers, so kRelayCount has to stay below
    // 10. A `lowest` of 0 lets the digit for all relays through, 1 keeps it out.
    if (field.size() != 1 || field[0] < '0' + lowest || field[0] > '0' + link::kRelayCount) {
        return std::nullopt;
    }
    return field[0] - '0';
}

std::chrono::milliseconds timingOf(const QByteArray& field) {
    bool ok = false;
    const qlonglong ms = field.toLongLong(&ok);
    // Text that is not a number, zero and negative values become 0, which means no second read.
    return ok && ms > 0 ? std::chrono::milliseconds(ms) : std::chrono::milliseconds(0);
}

QList<int> allRelays() {
    QList<int> relays;
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        relays.append(relay);
    }
    return relays;
}

}  // namespace

bool answeredOk(QByteArray reply) {
    while (reply.endsWith('\r') || reply.endsWith('\n')) {
        reply.chop(1);
    }
    return reply == "OK";
}

ReadBack readBackAfter(const link::Transaction& exchange) {
    const std::optional<QList<QByteArray>> fields = fieldsOf(exchange.command);
    if (!fields || !answeredOk(exchange.reply) || fields->size() < 3 || fields->at(0) != "3") {
        return {};
    }
    const std::optional<int> relay = relayField(fields->at(1), 0);
    const QByteArray& action = fields->at(2);
    if (!relay || (action != "L" && action != "D")) {
        return {};
    }
    // Relay 0 takes no timing field, so "3;0;L;500;" has four fields and reads nothing back.
    if (*relay == 0) {
        return fields->size() == 3 ? ReadBack{allRelays(), {}} : ReadBack{};
    }
    if (action == "D") {
        return fields->size() == 3 ? ReadBack{{*relay}, {}} : ReadBack{};
    }
    return fields->size() == 4 ? ReadBack{{*relay}, timingOf(fields->at(3))} : ReadBack{};
}

std::optional<int> queriedRelay(const QByteArray& command) {
    const std::optional<QList<QByteArray>> fields = fieldsOf(command);
    if (!fields || fields->size() != 2 || fields->at(0) != "2") {
        return std::nullopt;
    }
    return relayField(fields->at(1), 1);
}

}  // namespace relay::relayd
