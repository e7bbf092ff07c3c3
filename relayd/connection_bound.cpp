/*
 * Accepts each connection itself, gives the socket a byte counter, and then queues it for the HTTP
 * server. A refusal is remembered as a property on the socket, so it outlasts the counter, which
 * the refusal's own write resets.
 */
#include "relayd/connection_bound.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <memory>

#include "relayd/api_json.h"

namespace relay::relayd {
namespace {

constexpr char kRefused[] = "relaydRefused";

void refuse(QTcpSocket& socket) {
    socket.setProperty(kRefused, true);
    const QByteArray body =
        QJsonDocument(errorJson(QStringLiteral("o pedido passa de %1 bytes").arg(kMostBytes)))
            .toJson(QJsonDocument::Compact);
    socket.write(
        "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes once the answer written above has gone out, so the client can still read the 413.
    socket.disconnectFromHost();
}

}  // namespace

bool ConnectionBound::refused(const QObject* socket) {
    return socket->property(kRefused).toBool();
}

void ConnectionBound::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server connects its own reader, so the count sees each
    // chunk before the server takes it.
    auto received = std::make_shared<qint64>(0);
    connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
        // After a refusal, further input is read and thrown away, so it neither piles up nor
        // causes a second 413.
        if (refused(socket)) {
            socket->readAll();
            return;
        }
        *received += socket->bytesAvailable();
        // Exactly 65536 bytes pass; 65537 are refused.
        if (*received > kMostBytes) {
            refuse(*socket);
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [received] { *received = 0; });
    addPendingConnection(socket);
}

}  // namespace relay::relayd
