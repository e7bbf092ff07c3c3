#pragma once
// relayd's core: the boards it serves, by name, and one stream of what happens on any of
// them. Front ends (the HTTP API, and next the web page and MQTT) reach the boards only
// through this class and Board (board.h):
//
//   BoardHub hub;
//   hub.apply(config.boards);                 // at start-up and at every reload
//   Board* board = hub.board("bancada");      // nullptr for an unknown name
//   board->submit(CommandSource::Http, {link::switchOnCommand(2, "500")},
//                 [](const JobOutcome& outcome) {...});   // outcome.refused: queue full
//   board->readStates(CommandSource::Http, done);   // "Estado"
//   board->states(), board->traffic().since(ms), board->isUp(), board->portName()
//   connect(&hub, &BoardHub::stateChanged, ...);   // and trafficLogged, upChanged
//
// apply() keeps a board whose settings did not change (its port stays open, its queue and
// log go on), retires a board that is gone or changed (its waiting jobs end with a
// failure), and starts the new ones, in the order given. The hub's signals carry the
// board's name, so that a listener never holds a board that a reload retires.
//
// The hub and every Board are used from the program's main thread (each board's port and
// exchange run on a thread of their own, behind Board).

#include <QList>
#include <QObject>
#include <QString>

#include "relayd/board.h"
#include "relayd/config.h"

namespace relay::relayd {

class BoardHub : public QObject {
    Q_OBJECT

public:
    explicit BoardHub(QObject* parent = nullptr);
    ~BoardHub() override;

    void apply(const QList<BoardConfig>& boards);
    // For the program's end: stops every board (board.h) before the loop is left.
    void stopAll();

    const QList<Board*>& boards() const { return boards_; }
    Board* board(const QString& name) const;

signals:
    void stateChanged(const QString& board, int relay, bool on, const QDateTime& readAt);
    void trafficLogged(const QString& board, const relay::relayd::TrafficRecord& record);
    void upChanged(const QString& board, bool up, const QString& message);

private:
    Board* startBoard(const BoardConfig& config);

    QList<Board*> boards_;
};

}  // namespace relay::relayd
