#pragma once
// A stand-in for relayd with one board, for what the program cannot be made to say (relays
// with names, when its file gives none): GET /api/boards/NAME and /api/boards answer the
// board's JSON, and the events' WebSocket (/api/events) sends the snapshot of that board.
// Every other request gets 404. On loopback, on a port the system picks. A misbehaviour
// makes it a hostile relayd instead: its events never send the snapshot, its board's answer
// goes on past any bound, it redirects the board's request to another server, or it answers
// every command (a POST under the board's path) with eight exchanges, more than any call
// makes; or a relayd whose host is gone while the connection stays: its events send the
// snapshot and then read nothing more, so that no ping gets its pong and nothing closes.
//
// readsOfEvents() counts the pieces that the events' clients sent after their opening (a
// seat of the window sends only its pings there).

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;

namespace relay::testing {

class FakeRelayd : public QObject {
public:
    enum class Misbehaviour {
        None,
        SilentEvents,
        EndlessAnswer,
        RedirectElsewhere,
        TooManyExchanges,
        StopsReading
    };

    explicit FakeRelayd(QJsonObject board, Misbehaviour misbehaviour = Misbehaviour::None);
    QString boardUrl() const;
    QString address() const;  // "http://127.0.0.1:PORT"
    int readsOfEvents() const { return readsOfEvents_; }

private:
    QByteArray snapshot() const;
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);
    void openEventsAndStopReading(QTcpSocket* socket, const QByteArray& head);

    QJsonObject board_;
    Misbehaviour misbehaviour_;
    QTcpServer http_;
    QWebSocketServer events_;
    int readsOfEvents_ = 0;
};

}  // namespace relay::testing
