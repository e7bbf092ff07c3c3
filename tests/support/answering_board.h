#pragma once
// How the boards that tests play behind relayd (tools/pty/pty_board.h) answer, for every test
// that needs a board to answer and not a script of its own:
//
// - answerAsABoard (answerAsABoardWith for more than `on`): a state query gets "S;1" for a
//   relay in `on`, "ERRO" (a reply that is no reading) for one in `unread`, "S;0" for the
//   others; with `takesPowerUp`, a power-up mode ("1;1;M;") gets "OK", as the board takes
//   it; any other command gets `reply`, or when that is empty "R:" and the command without
//   its CR, so that a test sees which command a reply is for (relayd then reads no switch
//   as answered OK, and reads nothing back). Each reply goes out after `delay`.
// - answerAsAKeepingBoard: a board that keeps its relays' states as the switch commands set
//   them ("3;0;..." for all seven), each switch-on with a timing ending on time, and answers
//   a state query "N;1;" or "N;0;", a switch "OK", anything else "ERRO", each after 5 ms.

#include <QByteArray>
#include <chrono>
#include <set>

#include "tools/pty/pty_board.h"

namespace relay::testing {

struct BoardAnswers {
    std::set<int> on = {};
    std::set<int> unread = {};
    QByteArray reply = {};
    std::chrono::milliseconds delay{5};
    bool takesPowerUp = false;
};

void answerAsABoard(pty::PtyBoard& board, std::set<int> on = {});
void answerAsABoardWith(pty::PtyBoard& board, const BoardAnswers& answers);

void answerAsAKeepingBoard(pty::PtyBoard& board, const std::set<int>& on = {});

}  // namespace relay::testing
