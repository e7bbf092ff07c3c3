#pragma once
// relayd's core: the boards it serves, by name, and one stream of what happens on any of
// them. Front ends (the HTTP API with its WebSocket events and web page, and MQTT) reach
// the boards only through this class and Board (board.h):
//
//   BoardHub hub;
//   hub.apply(config.boards);                 // at start-up and at every reload
//   Board* board = hub.board("bancada");      // nullptr for an unknown name
//   board->submit(CommandSource::Http, {link::switchOnCommand(2, "500")},
//                 [](const JobOutcome& outcome) {...});   // outcome.refused: queue full
//   board->readStates(CommandSource::Http, done);   // "Estado"
//   board->states(), board->traffic().since(ms), board->isUp(), board->portName()
//   connect(&hub, &BoardHub::stateChanged, ...);   // and trafficLogged, upChanged, powerUpSet
//
// apply() keeps a board whose settings did not change (its port stays open, its queue and
// log go on), retires a board that is gone or changed (its waiting jobs end with a
// failure), and starts the new ones, in the order given. A board whose relays' names alone
// changed is kept, renamed (names are labels: its port stays open). The hub's signals carry
// the board's name, so that a listener never holds a board that a reload retires. A name no
// longer served is told by boardRemoved, a name newly served by boardAdded (a board whose
// settings changed keeps its name: it is neither, its upChanged tell the rest), a board
// kept with other names by relaysRenamed.
//
// Room (board_room.h): setRoom() gives how many boards may hold a line at once; in the
// order given, a board past it is not started but served as down for good with the room's
// refusal as its failure. A board down for good (refused, or its line could not be made)
// is made again at the next apply(), so a reload that frees room serves it.
// stopAll() first sends stopping(), so that listeners tell their clients the end.
//
// The hub, every Board with its port and exchange, and the front ends all run on relayd's
// one thread, on its event loop; nothing of a board waits for a reply (board_line.h).

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "relayd/board.h"
#include "relayd/board_room.h"
#include "relayd/config.h"

namespace relay::relayd {

class BoardHub : public QObject, private BoardNews {
    Q_OBJECT

public:
    explicit BoardHub(QObject* parent = nullptr);
    ~BoardHub() override;

    void setRoom(const BoardRoom& room) { room_ = room; }
    const BoardRoom& room() const { return room_; }
    void apply(const QList<BoardConfig>& boards);
    // For the program's end: stops every board (board.h) before the loop is left.
    void stopAll();

    const QList<Board*>& boards() const { return boards_; }
    Board* board(const QString& name) const;

signals:
    void stateChanged(const QString& board, int relay, bool on, const QDateTime& readAt);
    void trafficLogged(const QString& board, const relay::relayd::TrafficRecord& record);
    void upChanged(const QString& board, bool up, const QString& message);
    // The board answered a power-up command that a client sent (any source, any seat).
    void powerUpSet(const QString& board, relay::link::PowerUpMode mode);
    void boardAdded(const QString& board);
    void boardRemoved(const QString& board);
    void relaysRenamed(const QString& board);
    void stopping();

private:
    // Each board's news, told on with its name.
    void boardStateChanged(const Board& board, int relay, bool on,
                           const QDateTime& readAt) override;
    void boardTrafficLogged(const Board& board, const TrafficRecord& record) override;
    void boardUpChanged(const Board& board, bool up, const QString& message) override;
    void boardPowerUpSet(const Board& board, link::PowerUpMode mode) override;

    QList<Board*> keptBoards(const QList<BoardConfig>& configs);
    static bool renamed(Board& board, const BoardConfig& config);
    void indexBoards();
    Board* makeBoard(const BoardConfig& config, qsizetype& lines);

    QList<Board*> boards_;
    // boards_ by name, the first of a name: every event and request finds its board here.
    QHash<QString, Board*> byName_;
    BoardRoom room_;
};

}  // namespace relay::relayd
