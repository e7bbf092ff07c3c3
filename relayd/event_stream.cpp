#include "relayd/event_stream.h"

#include <QWebSocket>
#include <algorithm>

#include "platform/freed_memory.h"
#include "relayd/api_json.h"
#include "relayd/board_hub.h"
#include "relayd/connection_bound.h"

namespace relay::relayd {

struct EventStream::Client {
    std::unique_ptr<QWebSocket> socket;
    QString board;
};

EventStream::EventStream(BoardHub& hub, QObject* parent) : QObject(parent), hub_(hub) {
    // An event that no client takes is not built.
    connect(&hub, &BoardHub::stateChanged, this,
            [this](const QString& board, int relay, bool on, const QDateTime& at) {
                if (heard(board)) {
                    const Board* named = hub_.board(board);
                    const QString name =
                        named != nullptr ? named->config().relayNames.at(relay - 1) : QString();
                    publish(board, stateEvent(board, relay, on, at, name));
                }
            });
    connect(&hub, &BoardHub::trafficLogged, this,
            [this](const QString& board, const TrafficRecord& record) {
                if (heard(board)) {
                    publish(board, trafficEvent(board, record));
                }
            });
    connect(&hub, &BoardHub::upChanged, this,
            [this](const QString& board, bool up, const QString& message) {
                if (heard(board)) {
                    publish(board, upEvent(board, up, message));
                }
            });
    connect(&hub, &BoardHub::boardAdded, this, [this](const QString& board) {
        if (const Board* added = hub_.board(board)) {
            publish(board, addedEvent(*added));
        }
    });
    connect(&hub, &BoardHub::relaysRenamed, this, [this](const QString& board) {
        if (const Board* renamed = hub_.board(board)) {
            publish(board, renamedEvent(*renamed));
        }
    });
    connect(&hub, &BoardHub::boardRemoved, this,
            [this](const QString& board) { publish(board, removedEvent(board)); });
    connect(&hub, &BoardHub::stopping, this, &EventStream::closeAll);
}

// Defined here because destroying clients_ needs the complete Client type, which the header only
// declares.
EventStream::~EventStream() = default;

void EventStream::add(std::unique_ptr<QWebSocket> socket, const QString& board) {
    makeRoom();
    QWebSocket* raw = socket.get();
    bound(raw);
    connect(raw, &QWebSocket::disconnected, this, [this, raw] { drop(raw); });
    clients_.push_back(std::make_unique<Client>(Client{std::move(socket), board}));
    QList<const Board*> boards;
    for (const Board* served : hub_.boards()) {
        if (board.isEmpty() || served->name() == board) {
            boards.append(served);
        }
    }
    raw->sendTextMessage(QString::fromUtf8(snapshotEvent(boards, board)));
}

// Each socket's close frame is flushed to the system at once: the program ends right after,
// before its loop would write it.
// A socket closed may drop itself from the list at once (disconnected), hence the copy.
void EventStream::closeAll() {
    QList<QWebSocket*> sockets;
    for (const auto& client : clients_) {
        sockets.append(client->socket.get());
    }
    for (QWebSocket* socket : sockets) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway,
                      QStringLiteral("o relayd está encerrando"));
        socket->flush();
    }
}

bool EventStream::heard(const QString& board) const {
    return std::any_of(clients_.begin(), clients_.end(), [&board](const auto& client) {
        return client->board.isEmpty() || client->board == board;
    });
}

void EventStream::publish(const QString& board, const QByteArray& event) {
    const QString message = QString::fromUtf8(event);
    QList<QWebSocket*> stalled;
    for (const auto& client : clients_) {
        if (!client->board.isEmpty() && client->board != board) {
            continue;
        }
        if (client->socket->bytesToWrite() > kMostBacklog) {
            stalled.append(client->socket.get());
            continue;
        }
        client->socket->sendTextMessage(message);
    }
    for (QWebSocket* socket : stalled) {
        socket->abort();
        drop(socket);
    }
}

// A client's frames and messages are bounded. The pongs that Qt sends to its pings by
// itself are bounded by the gate (connection_bound.h), whose socket this is.
void EventStream::bound(QWebSocket* socket) {
    socket->setMaxAllowedIncomingFrameSize(kMostIncoming);
    socket->setMaxAllowedIncomingMessageSize(kMostIncoming);
    socket->setReadBufferSize(kMostIncoming * 4);
}

// At the cap, the oldest client gives way to the new one.
void EventStream::makeRoom() {
    if (clients_.size() < static_cast<size_t>(kMostEventClients)) {
        return;
    }
    QWebSocket* oldest = clients_.front()->socket.get();
    oldest->close(QWebSocketProtocol::CloseCodePolicyViolated,
                  QStringLiteral("clientes de eventos demais"));
    drop(oldest);
}

// The socket is deleted later, from the loop: this may run inside one of its own signals.
void EventStream::drop(QWebSocket* socket) {
    const auto found = std::find_if(clients_.begin(), clients_.end(), [socket](const auto& client) {
        return client->socket.get() == socket;
    });
    if (found == clients_.end()) {
        return;
    }
    QWebSocket* released = (*found)->socket.release();
    clients_.erase(found);
    released->disconnect(this);
    connect(released, &QObject::destroyed, [] { platform::returnFreedMemory(); });
    released->deleteLater();
}

}  // namespace relay::relayd
