#pragma once
// The WebSocket clients of the live events, and the hub's signals turned into their JSON
// messages (api_json.h), one text message per event. A client may keep to one board. A
// client that does not read what it is sent is dropped once kMostBacklog bytes wait for it,
// so a stalled client never makes relayd hold an unbounded queue; that holds for the pongs
// that Qt sends by itself to a client's pings too (the gate's
// socket, connection_bound.h, bounds those). A client sends nothing but control
// frames: a frame or a message over kMostIncoming bytes closes it. At most
// kMostEventClients (connection_bound.h) are held: a new one beyond makes the oldest close.
//
// What a client can rely on: its first message is the snapshot (every board, or its one
// board: open or not, why not, each relay's state and when it was read), so that a client
// that (re)connects knows where things stand before the first change; then every change, in
// the order the hub tells it, a board added, removed or its relays renamed by a reload
// included. When relayd ends (the hub's stopping), every client is closed with 1001 (going
// away), the close frame written out before the program goes on to its end.

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QWebSocket;

namespace relay::relayd {

class BoardHub;

class EventStream : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kMostBacklog = 1 << 20;
    static constexpr qint64 kMostIncoming = 4096;

    explicit EventStream(BoardHub& hub, QObject* parent = nullptr);
    ~EventStream() override;

    // Takes the client; `board` empty for every board.
    void add(std::unique_ptr<QWebSocket> socket, const QString& board);

private:
    struct Client;
    void closeAll();
    // Whether a client takes the events of `board`.
    bool heard(const QString& board) const;
    void publish(const QString& board, const QByteArray& event);
    void drop(QWebSocket* socket);
    void bound(QWebSocket* socket);
    void makeRoom();

    BoardHub& hub_;
    std::vector<std::unique_ptr<Client>> clients_;
};

}  // namespace relay::relayd
