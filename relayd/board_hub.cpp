/*
 * Owns the boards and passes their signals on under each board's name, so that listeners need to
 * connect only to the hub. apply() brings the set in line with a list of configurations, and
 * board() finds one by name.
 */
#include "relayd/board_hub.h"

namespace relay::relayd {

BoardHub::BoardHub(QObject* parent) : QObject(parent) {}

BoardHub::~BoardHub() {
    for (Board* board : boards_) {
        // Disconnected first, so nothing a board signals while it is being destroyed reaches the
        // hub.
        board->disconnect(this);
        delete board;
    }
}

void BoardHub::stopAll() {
    for (Board* board : boards_) {
        board->stop();
    }
}

Board* BoardHub::board(const QString& name) const {
    for (Board* board : boards_) {
        if (board->name() == name) {
            return board;
        }
    }
    return nullptr;
}

// A board whose configuration is unchanged keeps running, with its states, log and queue; a change
// to any compared setting retires it and starts a new one. The list is rebuilt in the order of
// configs.
void BoardHub::apply(const QList<BoardConfig>& configs) {
    QList<Board*> kept;
    for (Board* board : boards_) {
        if (configs.contains(board->config())) {
            kept.append(board);
        } else {
            board->disconnect(this);
            board->retire();
        }
    }
    boards_.clear();
    for (const BoardConfig& config : configs) {
        Board* same = nullptr;
        for (Board* board : kept) {
            if (board->config() == config) {
                same = board;
            }
        }
        boards_.append(same != nullptr ? same : startBoard(config));
    }
}

// Signals are connected before start(), so the first upChanged is not missed.
Board* BoardHub::startBoard(const BoardConfig& config) {
    auto* board = new Board(config);
    const QString name = config.name;
    connect(board, &Board::stateChanged, this,
            [this, name](int relay, bool on, const QDateTime& at) {
                emit stateChanged(name, relay, on, at);
            });
    connect(board, &Board::trafficLogged, this,
            [this, name](const TrafficRecord& record) { emit trafficLogged(name, record); });
    connect(board, &Board::upChanged, this,
            [this, name](bool up, const QString& message) { emit upChanged(name, up, message); });
    board->start();
    return board;
}

}  // namespace relay::relayd
