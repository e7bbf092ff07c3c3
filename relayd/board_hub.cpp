/*
 * Matches the running boards to a list of settings and passes on what they report as signals that
 * carry the board's name. A reload first retires the boards that cannot go on, then builds the new
 * list in the order of the settings, rebuilds the name index, tells listeners what changed and
 * only then starts the new boards. The list owns the boards, and the index only points into it, so
 * both are rebuilt together.
 */
#include "relayd/board_hub.h"

#include <QStringList>
#include <algorithm>

namespace relay::relayd {

BoardHub::BoardHub(QObject* parent) : QObject(parent) {}

BoardHub::~BoardHub() {
    for (Board* board : boards_) {
        board->setNews(nullptr);
        delete board;
    }
}

void BoardHub::stopAll() {
    emit stopping();
    for (Board* board : boards_) {
        board->stop();
    }
}

Board* BoardHub::board(const QString& name) const {
    return byName_.value(name);
}

void BoardHub::indexBoards() {
    byName_.clear();
    for (Board* board : std::as_const(boards_)) {
        if (!byName_.contains(board->name())) {
            byName_.insert(board->name(), board);
        }
    }
}

void BoardHub::apply(const QList<BoardConfig>& configs) {
    // Names are taken before any board is retired, to be compared below with the new index: a
    // board remade under its old name counts as neither removed nor added.
    QStringList before;
    for (const Board* board : std::as_const(boards_)) {
        before.append(board->name());
    }
    const QList<Board*> kept = keptBoards(configs);
    // Each board kept holds a line, so the count starts there. With room for 3 and 2 kept, the
    // first new board gets the third line and the next is refused.
    qsizetype lines = kept.size();
    boards_.clear();
    byName_.clear();
    QList<Board*> made;
    QStringList renamedBoards;
    for (const BoardConfig& config : configs) {
        const auto same = std::find_if(kept.begin(), kept.end(), [&config](const Board* board) {
            return board->config().sameLine(config);
        });
        if (same == kept.end()) {
            boards_.append(made.emplace_back(makeBoard(config, lines)));
            continue;
        }
        boards_.append(*same);
        if (renamed(**same, config)) {
            renamedBoards.append(config.name);
        }
    }
    indexBoards();
    for (const QString& name : std::as_const(before)) {
        if (board(name) == nullptr) {
            emit boardRemoved(name);
        }
    }
    for (const BoardConfig& config : configs) {
        if (!before.contains(config.name)) {
            emit boardAdded(config.name);
        }
    }
    for (const QString& name : std::as_const(renamedBoards)) {
        emit relaysRenamed(name);
    }
    // Started once added, so that a listener hears of a board before its first news.
    for (Board* board : std::as_const(made)) {
        board->start();
    }
}

// The boards that go on as they are; the others are retired first, so that their
// descriptors are free for the boards started next.
QList<Board*> BoardHub::keptBoards(const QList<BoardConfig>& configs) {
    QList<Board*> kept;
    for (Board* board : std::as_const(boards_)) {
        const auto sameLine = [board](const BoardConfig& config) {
            return board->config().sameLine(config);
        };
        if (board->hasLine() && std::any_of(configs.begin(), configs.end(), sameLine)) {
            kept.append(board);
        } else {
            // Unhooked before it stops, so its going down is not announced under a name that a new
            // board may be about to take. Deletion waits for the event loop, so boards_ holds no
            // dangling pointer before apply() clears it.
            board->setNews(nullptr);
            board->retire();
        }
    }
    return kept;
}

// Whether the board kept takes other names from its new settings.
bool BoardHub::renamed(Board& board, const BoardConfig& config) {
    if (board.config().relayNames == config.relayNames) {
        return false;
    }
    board.rename(config.relayNames);
    return true;
}

// `lines` counts the boards that hold a line, this one included once it has one.
Board* BoardHub::makeBoard(const BoardConfig& config, qsizetype& lines) {
    auto* board = room_.fits(lines + 1) ? new Board(config) : new Board(config, room_.refusal());
    // Asked of the finished board, because one whose line could not be made takes no room from
    // those after it.
    if (board->hasLine()) {
        ++lines;
    }
    // Set before start(), which reports even a refused board as down.
    board->setNews(this);
    return board;
}

void BoardHub::boardStateChanged(const Board& board, int relay, bool on, const QDateTime& readAt) {
    emit stateChanged(board.name(), relay, on, readAt);
}

void BoardHub::boardTrafficLogged(const Board& board, const TrafficRecord& record) {
    emit trafficLogged(board.name(), record);
}

void BoardHub::boardUpChanged(const Board& board, bool up, const QString& message) {
    emit upChanged(board.name(), up, message);
}

void BoardHub::boardPowerUpSet(const Board& board, link::PowerUpMode mode) {
    emit powerUpSet(board.name(), mode);
}

}  // namespace relay::relayd
