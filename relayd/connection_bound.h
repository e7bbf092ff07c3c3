#pragma once
// The listening socket of the HTTP API, with a gate on every connection before Qt HttpServer
// reads it. Qt HttpServer (6.4) bounds nothing: it keeps a head or a body of any size, has
// no timeout, takes any number of connections and feeds whatever arrives into one request
// object, so two requests in one read lose an answer. The gate sees each read before the
// server does (its slot is connected first, and it peeks), frames the request heads with
// RequestFraming (request_framing.h, whose rules it enforces) and sees every answer begin,
// as each write of the server goes through the gate's socket.
//
// A gate of our own rather than another HTTP library: the Windows build keeps building relayd
// with the Qt HttpServer of its toolchain, and the gate only frames heads (where a head ends,
// Content-Length, Transfer-Encoding, Connection, Upgrade), leaving all parsing and answering
// to Qt HttpServer.
//
// Bounds: a head of kMostHead bytes, a body of kMostBody, kMostUnread bytes of answers left
// unread, a request whole within the request timeout (10 s), a connection idle for at most
// the idle timeout (60 s), and at most kMostConnections connections: a new one beyond makes
// the one idle the longest close. A refused request is answered with a JSON error and
// "Connection: close", and nothing of it or after it is carried out. A connection that
// becomes a WebSocket leaves the gate for the event stream, with bounds of its own
// (event_stream.h, kMostEventClients), but its output, pongs too, is still bounded here by
// kMostWebSocketUnread. Memory freed by closed connections is given back to
// the system.
//
// For tests only, RELAYD_REQUEST_TIMEOUT_MS and RELAYD_IDLE_TIMEOUT_MS in the environment
// set the two timeouts.

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include "relayd/request_framing.h"

namespace relay::relayd {

inline constexpr qint64 kMostBody = 4096;
inline constexpr qsizetype kMostHead = 8192;
inline constexpr qint64 kMostUnread = 1 << 20;
// A WebSocket's unread output: room for the event stream's own backlog (event_stream.h).
inline constexpr qint64 kMostWebSocketUnread = 2 << 20;
inline constexpr qint64 kRequestTimeoutMs = 10000;
inline constexpr qint64 kIdleTimeoutMs = 60000;
// The HTTP connections held at once, and the WebSocket clients of the live events (each
// with a descriptor of its own, beside the boards').
inline constexpr int kMostConnections = 256;
inline constexpr int kMostEventClients = 64;

class GatedSocket;

class ConnectionBound : public QTcpServer {
    Q_OBJECT

public:
    explicit ConnectionBound(QObject* parent = nullptr);
    ~ConnectionBound() override;

    // Whether the gate refused this connection's request, or closes it once its answers are
    // given: the HTTP server carries nothing more out on it.
    static bool refused(const QObject* socket);
    // Whether the connection closes after the answer being written: the answer says
    // "Connection: close".
    static bool closing(const QObject* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class GatedSocket;

    void makeRoom();
    void forget(GatedSocket* socket);
    void returnMemorySoon();

    FramingLimits limits_;
    QElapsedTimer clock_;
    // Held weakly: the HTTP server may take a socket's signals away (a WebSocket's, or
    // one it gives up on), and the socket is then deleted without a word to the gate.
    QList<QPointer<GatedSocket>> sockets_;
    QTimer memoryReturn_;
};

}  // namespace relay::relayd
