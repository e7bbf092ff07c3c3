#pragma once
// A stand-in for relayd with one board, for what the program cannot be made to say (relays
// with names, when its file gives none): GET /api/boards/NAME and /api/boards answer the
// board's JSON, and the events' WebSocket (/api/events) sends the snapshot of that board.
// Every other request gets 404. On loopback, on a port the system picks.

#include <QJsonObject>
#include <QObject>
#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;

namespace relay::testing {

class FakeRelayd : public QObject {
public:
    explicit FakeRelayd(QJsonObject board);
    QString boardUrl() const;

private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);

    QJsonObject board_;
    QTcpServer http_;
    QWebSocketServer events_;
};

}  // namespace relay::testing
