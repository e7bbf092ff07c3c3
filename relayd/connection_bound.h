#pragma once
// The listening socket of the HTTP API, with a bound on what one connection may send.
// Qt HttpServer (6.4) keeps a request's whole body in memory before it hands the request
// over, with no limit of its own; this server counts the bytes each connection sends
// between two responses and, past kMostBytes, answers 413 with a JSON error and closes the
// connection, so that no client can make relayd hold more than that. (The API itself
// refuses a body of more than kMostBody bytes, answering on the same connection.)
//
// The count starts at each accepted connection and again whenever relayd writes to it.
// A connection that becomes a WebSocket is no longer counted: the HTTP server takes every
// signal of the socket away when it hands it over.

#include <QTcpServer>

namespace relay::relayd {

inline constexpr qint64 kMostBody = 4096;
inline constexpr qint64 kMostBytes = 65536;

class ConnectionBound : public QTcpServer {
    Q_OBJECT

public:
    using QTcpServer::QTcpServer;

    // Whether the bound closed this connection: a request completed in the bytes that
    // crossed it is not carried out.
    static bool refused(const QObject* socket);

protected:
    void incomingConnection(qintptr descriptor) override;
};

}  // namespace relay::relayd
