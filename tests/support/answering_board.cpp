/*
 * Gives a pseudo-terminal board a handler that turns each command into one delayed reply. The
 * fixed-answer handler works from a copy of its table, so no command changes a later reply. The
 * keeping handler carries relay states from one command to the next and applies timed switch-offs
 * only when another command arrives.
 */
#include "support/answering_board.h"

#include <array>
#include <memory>
#include <optional>

namespace relay::testing {

using pty::Answer;
using namespace std::chrono_literals;

void answerAsABoardWith(pty::PtyBoard& board, const BoardAnswers& answers) {
    board.answerWith([answers](const QByteArray& command) {
        if (command.startsWith("2;")) {
            const int relay = command.mid(2, 1).toInt();
            // `unread` is looked up first, so a relay in both sets answers "ERRO".
            const QByteArray state = answers.unread.count(relay) ? "ERRO"
                                     : answers.on.count(relay)   ? "S;1"
                                                                 : "S;0";
            return Answer{{answers.delay, state}};
        }
        if (answers.takesPowerUp && command.startsWith("1;1;")) {
            return Answer{{answers.delay, "OK\r"}};
        }
        // With no `reply` set, "3;1;L;0;\r" comes back as "R:3;1;L;0;".
        return Answer{
            {answers.delay, answers.reply.isEmpty() ? "R:" + command.chopped(1) : answers.reply}};
    });
}

void answerAsABoard(pty::PtyBoard& board, std::set<int> on) {
    answerAsABoardWith(board, BoardAnswers{std::move(on), {}, {}, 5ms});
}

void answerAsAKeepingBoard(pty::PtyBoard& board, const std::set<int>& on) {
    struct Relay {
        bool on = false;
        std::optional<std::chrono::steady_clock::time_point> offAt;
    };
    // The handler outlives this call and changes the states, so it holds them through a shared
    // pointer. Relay n sits at index n - 1, and `on` may hold only 1 to 7.
    auto relays = std::make_shared<std::array<Relay, 7>>();
    for (int relay : on) {
        (*relays)[size_t(relay - 1)].on = true;
    }
    board.answerWith([relays](const QByteArray& command) {
        const auto now = std::chrono::steady_clock::now();
        // Expired timings are cleared before the command is read, so a query at or after the
        // deadline already sees the relay off.
        for (Relay& relay : *relays) {
            if (relay.offAt && *relay.offAt <= now) {
                relay = {};
            }
        }
        // The semicolon before the CR leaves an empty last field: "2;3;\r" gives three fields and
        // "3;1;L;40;\r" five, the fourth being the milliseconds.
        const QList<QByteArray> fields = command.chopped(1).split(';');
        const int relay = fields.value(1).toInt();
        if (fields.size() == 3 && fields[0] == "2" && relay >= 1 && relay <= 7) {
            return Answer{{5ms, QByteArray::number(relay) +
                                    ((*relays)[size_t(relay - 1)].on ? ";1;\r" : ";0;\r")}};
        }
        if (fields.size() >= 4 && fields[0] == "3" && relay >= 0 && relay <= 7) {
            const bool switchOn = fields[2] == "L";
            const qint64 ms = fields.size() == 5 ? fields[3].toLongLong() : 0;
            for (int each = 1; each <= 7; ++each) {
                if (relay == 0 || relay == each) {
                    Relay& target = (*relays)[size_t(each - 1)];
                    target.on = switchOn;
                    // A new switch drops the earlier deadline, which would otherwise end a later
                    // switch-on that has no timing.
                    target.offAt.reset();
                    if (switchOn && ms > 0) {
                        target.offAt = now + std::chrono::milliseconds(ms);
                    }
                }
            }
            return Answer{{5ms, "OK\r"}};
        }
        return Answer{{5ms, "ERRO\r"}};
    });
}

}  // namespace relay::testing
