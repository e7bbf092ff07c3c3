#pragma once
// The HTTP JSON API over the boards of a BoardHub, on Qt HttpServer, on relayd's one thread
// with the hub and the boards (whose exchanges never wait, board_line.h). Paths:
//
//   GET  /api/boards                      every board: name, port, open, relays
//   GET  /api/boards/NAME                 one board; each relay's state and when it was read
//   GET  /api/boards/NAME/log?since=T     its traffic lines logged at or after T
//                                         (milliseconds since the epoch, or ISO 8601)
//   POST /api/boards/NAME/...             a command (command_request.h); the answer comes
//                                         when the board has replied: 200 with each command
//                                         and reply, or 503 when the board is not open or
//                                         was lost meanwhile (with what did go out)
//   GET  /api/events                      a WebSocket of live events (api_json.h): relay
//                                         states that changed, traffic lines, a board up or
//                                         down; ?board=NAME keeps one board's; with a token,
//                                         ?ticket=T instead of the header (event_tickets.h)
//   POST /api/events/ticket               a one-time ticket for that opening: {"ticket": T}
//   GET  /, /page.css, /page.js, /icon.svg  the web page (web_page.h), with its security
//                                         policy; served without a token, as it holds no
//                                         board's data
//
// Errors are JSON {"error": "..."} in Portuguese: 400 bad input (nothing is sent), 401
// without the right token, 403 an Origin that is neither the server's own nor allowed
// (the WebSocket's opening too), 404 an unknown board or path, 405 a known path with
// another method (with Allow), 413 a body over kMostBody bytes, 415 a command whose
// Content-Type is not application/json, 421 a Host that does not name this server
// (request_policy.h has the rules). HEAD is answered on every GET route as GET is, without
// the body; OPTIONS and every other method never run a command, and no CORS header is ever
// sent. The gate in front of the server (connection_bound.h) bounds each connection before
// a request reaches this: its refusals (400, 408, 411, 413, 431) say "Connection: close", as
// does an answer after which it closes. When a token is set, every request but the page's
// and the WebSocket's opening must carry it as "Authorization: Bearer <token>".
//
// A command's request is answered only if its connection is still there when the board
// has replied; the command goes out either way, in its place in the board's queue. Its
// lines in the traffic log carry the seat that X-Relay-Seat names and the client's address
// (command_seat.h), a label that changes nothing of what the command does.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <memory>

#include "relayd/event_tickets.h"
#include "relayd/request_policy.h"

class QWebSocket;

namespace relay::relayd {

class BoardHub;
class EventStream;

class ApiServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    ApiServer(BoardHub& hub, QByteArray token, QObject* parent = nullptr);
    ~ApiServer() override;

    // The port listened on, or 0 when listening failed.
    quint16 start(const QHostAddress& address, quint16 port);
    // Other names that a Host header may give for this server, and other origins whose
    // pages may send to it ([server] host_names and allowed_origins, as normal origins).
    void allow(const QStringList& hostNames, const QStringList& origins);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    bool authorized(const QByteArray& authorization) const;
    // Answers a request that this server refuses whatever its route; true when it did.
    bool refusedAsForeign(const QHttpServerRequest& request, QTcpSocket* socket);
    bool refusedByRoute(const QHttpServerRequest& request, QTcpSocket* socket, RouteKind kind);
    RouteKind routeKind(const QStringList& path) const;
    void answerTicket(const QHttpServerRequest& request, QTcpSocket* socket);
    void route(const QHttpServerRequest& request, QTcpSocket* socket, const QStringList& path);
    void answerBoard(const QHttpServerRequest& request, QTcpSocket* socket,
                     const QStringList& path);
    void answerCommand(const QHttpServerRequest& request, QTcpSocket* socket, const QString& board,
                       const QStringList& command);
    void takeWebSockets();

    BoardHub& hub_;
    QByteArray token_;
    std::unique_ptr<EventStream> events_;
    QHostAddress listened_;
    quint16 port_ = 0;
    QStringList hostNames_;
    QStringList origins_;
    EventTickets tickets_;
};

}  // namespace relay::relayd
