/*
 * Turns one command line into a typed BoardCommand, or into nothing when a field does not fit.
 * parseCommandLine cuts the line into fields, picks a parser by the first one, and that parser
 * checks the field count and the values. The fields are views into the caller's bytes, but the
 * resulting command holds only numbers and enums, so it may outlive the line. No state is kept
 * between lines.
 */
#include "tools/board-sim/board_command.h"

#include <vector>

namespace relay::sim {
namespace {

using Fields = std::vector<QByteArrayView>;

// Every field is closed by its own ';', so a readable line ends with one; whatever follows
// the last ';' would be a field without its terminator.
std::optional<Fields> splitFields(QByteArrayView line) {
    // An empty line fails here too, so a returned list has at least one field.
    if (!line.endsWith(';')) {
        return std::nullopt;
    }
    Fields fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == ';') {
            // Empty fields are kept: "3;2;L;;" gives "3", "2", "L" and "", which is how an empty
            // timing reaches timing().
            fields.push_back(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    return fields;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<int> relayNumber(QByteArrayView field) {
    // The size is tested first because an empty field has no field[0] to read.
    if (field.size() != 1 || field[0] < '1' || field[0] > '0' + link::kRelayCount) {
        return std::nullopt;
    }
    return field[0] - '0';
}

// An empty timing, like "0", means latched on.
std::optional<milliseconds> timing(QByteArrayView field) {
    long long value = 0;
    for (char c : field) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Tested after every digit, so value stays far below the limit of long long however long
        // the field is: "2147483648" is refused at its last digit, "0500" passes as 500.
        if (value > kLongestTiming.count()) {
            return std::nullopt;
        }
    }
    return milliseconds(value);
}

std::optional<BoardCommand> powerUpCommand(const Fields& fields) {
    if (fields.size() != 3 || fields[1] != "1") {
        return std::nullopt;
    }
    const QByteArrayView mode = fields[2];
    if (mode == "1") {
        return SetPowerUpMode{link::PowerUpMode::RestoreLast};
    }
    if (mode == "2") {
        return SetPowerUpMode{link::PowerUpMode::AllOn};
    }
    if (mode == "3") {
        return SetPowerUpMode{link::PowerUpMode::AllOff};
    }
    return std::nullopt;
}

std::optional<BoardCommand> queryCommand(const Fields& fields) {
    if (fields.size() != 2) {
        return std::nullopt;
    }
    if (const auto relay = relayNumber(fields[1])) {
        return QueryRelay{*relay};
    }
    return std::nullopt;
}

std::optional<BoardCommand> allRelaysCommand(const Fields& fields) {
    if (fields.size() != 3) {
        return std::nullopt;
    }
    if (fields[2] == "L") {
        return SwitchAllOn{};
    }
    if (fields[2] == "D") {
        return SwitchAllOff{};
    }
    return std::nullopt;
}

std::optional<BoardCommand> oneRelayCommand(int relay, const Fields& fields) {
    // switchCommand has already made sure that fields[2] exists. Switching off takes exactly three
    // fields and switching on four, so "3;2;L;" is unreadable while "3;2;L;;" latches relay 2 on.
    if (fields[2] == "D" && fields.size() == 3) {
        return SwitchOff{relay};
    }
    if (fields[2] == "L" && fields.size() == 4) {
        if (const auto time = timing(fields[3])) {
            return SwitchOn{relay, *time};
        }
    }
    return std::nullopt;
}

std::optional<BoardCommand> switchCommand(const Fields& fields) {
    if (fields.size() < 3) {
        return std::nullopt;
    }
    // "0" addresses all relays and is handled apart, since relayNumber refuses it.
    if (fields[1] == "0") {
        return allRelaysCommand(fields);
    }
    if (const auto relay = relayNumber(fields[1])) {
        return oneRelayCommand(*relay, fields);
    }
    return std::nullopt;
}

}  // namespace

std::optional<BoardCommand> parseCommandLine(QByteArrayView line) {
    const auto fields = splitFields(line);
    if (!fields || fields->empty()) {
        return std::nullopt;
    }
    const QByteArrayView commandClass = fields->front();
    if (commandClass == "1") {
        return powerUpCommand(*fields);
    }
    if (commandClass == "2") {
        return queryCommand(*fields);
    }
    if (commandClass == "3") {
        return switchCommand(*fields);
    }
    return std::nullopt;
}

}  // namespace relay::sim
