#include "support/fake_relayd.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace relay::testing {

FakeRelayd::FakeRelayd(QJsonObject board, Misbehaviour misbehaviour)
    : board_(std::move(board)),
      misbehaviour_(misbehaviour),
      events_(QStringLiteral("fake relayd"), QWebSocketServer::NonSecureMode) {
    http_.listen(QHostAddress::LocalHost);
    connect(&http_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = http_.nextPendingConnection()) {
            serve(socket);
        }
    });
    connect(&events_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = events_.nextPendingConnection()) {
            socket->setParent(this);
            if (misbehaviour_ == Misbehaviour::SilentEvents) {
                continue;
            }
            const QJsonObject snapshot{{QStringLiteral("type"), QStringLiteral("snapshot")},
                                       {QStringLiteral("board"), board_[u"name"]},
                                       {QStringLiteral("boards"), QJsonArray{board_}}};
            socket->sendTextMessage(
                QString::fromUtf8(QJsonDocument(snapshot).toJson(QJsonDocument::Compact)));
        }
    });
}

QString FakeRelayd::boardUrl() const {
    return address() + u'/' + board_[u"name"].toString();
}

QString FakeRelayd::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(http_.serverPort());
}

namespace {

// Eight state queries of relay 1, each answered "on".
QJsonObject tooManyExchanges(const QJsonValue& board) {
    QJsonArray exchanges;
    for (int i = 0; i < 8; ++i) {
        exchanges.append(QJsonObject{{QStringLiteral("command"), QStringLiteral("2;1;\\r")},
                                     {QStringLiteral("reply"), QStringLiteral("1;1;\\r")},
                                     {QStringLiteral("tookMs"), 5.0}});
    }
    return {{QStringLiteral("board"), board}, {QStringLiteral("exchanges"), exchanges}};
}

}  // namespace

// A WebSocket's opening is handed over whole, still unread, to the WebSocket server.
void FakeRelayd::serve(QTcpSocket* socket) {
    socket->setParent(this);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
        const QByteArray head = socket->peek(16384);
        if (!head.contains("\r\n\r\n")) {
            return;
        }
        disconnect(*connection);
        if (head.toLower().contains("upgrade: websocket")) {
            events_.handleConnection(socket);
            return;
        }
        answer(socket, socket->readAll());
    });
}

void FakeRelayd::answer(QTcpSocket* socket, const QByteArray& head) {
    const QByteArray path = head.split(' ').value(1);
    const QByteArray name = board_[u"name"].toString().toUtf8();
    QByteArray status = "200 OK";
    QJsonObject body = board_;
    if (path == "/api/boards") {
        body = {{QStringLiteral("boards"), QJsonArray{board_}}};
    } else if (misbehaviour_ == Misbehaviour::TooManyExchanges && head.startsWith("POST ") &&
               path.startsWith("/api/boards/" + name + "/")) {
        body = tooManyExchanges(board_[u"name"]);
    } else if (path != "/api/boards/" + name) {
        status = "404 Not Found";
        body = {{QStringLiteral("error"), QStringLiteral("caminho desconhecido")}};
    }
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    if (misbehaviour_ == Misbehaviour::RedirectElsewhere) {
        socket->write(
            "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://127.0.0.2:9/api/boards/" + name +
            "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (misbehaviour_ == Misbehaviour::EndlessAnswer) {
        // 4 MiB of blanks inside a JSON answer that never ends, as fast as it is read.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"name\":");
        const QByteArray blanks(64 << 10, ' ');
        for (int i = 0; i < 64; ++i) {
            socket->write(blanks);
        }
        return;
    }
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes);
    socket->disconnectFromHost();
}

}  // namespace relay::testing
