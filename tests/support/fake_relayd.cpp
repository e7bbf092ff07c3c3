/*
 * Serves one board's JSON over plain HTTP and its snapshot over a WebSocket, both through a single
 * listening port. Each accepted socket waits in serve() until its request head is complete; an
 * upgrade request then goes to the WebSocket server, and the rest goes to answer(), which picks a
 * body by path. The misbehaviour chosen at construction is looked at in these places and replaces
 * the normal reply there.
 */
#include "support/fake_relayd.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace relay::testing {
namespace {

// The value of the opening's Sec-WebSocket-Key, as the key of the server's answer takes it.
QByteArray acceptOf(const QByteArray& head) {
    QByteArray key;
    for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("sec-websocket-key:")) {
            // Splitting at the line feed leaves a carriage return at the end; trimming removes it
            // with the leading blank, since one stray byte would change the hash.
            key = line.mid(int(qstrlen("sec-websocket-key:"))).trimmed();
        }
    }
    // The client computes the same hash from the key it sent and refuses the connection if the two
    // differ.
    return QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                    QCryptographicHash::Sha1)
        .toBase64();
}

// A text message as one frame from a server (unmasked), of less than 64 KiB.
QByteArray textFrame(const QByteArray& text) {
    QByteArray frame("\x81", 1);
    if (text.size() < 126) {
        frame += char(text.size());
    } else {
        // 126 says that the length follows in two bytes, high byte first: a text of 300 bytes
        // gives 126, 1, 44. From 65536 bytes on, the two bytes could not hold the length.
        frame += char(126);
        frame += char((text.size() >> 8) & 0xff);
        frame += char(text.size() & 0xff);
    }
    return frame + text;
}

}  // namespace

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
    // This server does not listen itself; its connections are the sockets that serve() hands to
    // it.
    connect(&events_, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = events_.nextPendingConnection()) {
            socket->setParent(this);
            // The opening has been answered by now, so the client holds a connection that is open
            // but brings no message.
            if (misbehaviour_ == Misbehaviour::SilentEvents) {
                continue;
            }
            socket->sendTextMessage(QString::fromUtf8(snapshot()));
        }
    });
}

QByteArray FakeRelayd::snapshot() const {
    const QJsonObject event{{QStringLiteral("type"), QStringLiteral("snapshot")},
                            {QStringLiteral("board"), board_[u"name"]},
                            {QStringLiteral("boards"), QJsonArray{board_}}};
    return QJsonDocument(event).toJson(QJsonDocument::Compact);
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
    // The slot has to disconnect itself, but its handle exists only once connect() has returned;
    // the shared pointer lets the lambda reach the value stored afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] {
        // Peeking leaves the bytes in the socket, so a head that comes in several pieces is looked
        // at again from its start. A head whose blank line is not within the first 16384 bytes
        // gets no answer.
        const QByteArray head = socket->peek(16384);
        if (!head.contains("\r\n\r\n")) {
            return;
        }
        // From here on the socket belongs to one handler; without this, later bytes would be taken
        // for a new request.
        disconnect(*connection);
        if (head.toLower().contains("upgrade: websocket")) {
            if (misbehaviour_ == Misbehaviour::StopsReading) {
                openEventsAndStopReading(socket, socket->readAll());
                return;
            }
            // Counts arrivals, not messages: two pings that come together may count as one.
            connect(socket, &QTcpSocket::readyRead, this, [this] { ++readsOfEvents_; });
            events_.handleConnection(socket);
            return;
        }
        answer(socket, socket->readAll());
    });
}

void FakeRelayd::answer(QTcpSocket* socket, const QByteArray& head) {
    // The second word of the request line: "GET /api/boards HTTP/1.1" gives "/api/boards". A line
    // without one gives an empty path, which ends in the 404.
    const QByteArray path = head.split(' ').value(1);
    const QByteArray name = board_[u"name"].toString().toUtf8();
    QByteArray status = "200 OK";
    QJsonObject body = board_;
    if (path == "/api/boards") {
        // The body starts out as the board itself, so the branches below only replace it; the
        // board's own path matches none of them and keeps it.
        body = {{QStringLiteral("boards"), QJsonArray{board_}}};
    } else if (misbehaviour_ == Misbehaviour::TooManyExchanges && head.startsWith("POST ") &&
               path.startsWith("/api/boards/" + name + "/")) {
        body = tooManyExchanges(board_[u"name"]);
    } else if (path != "/api/boards/" + name) {
        status = "404 Not Found";
        body = {{QStringLiteral("error"), QStringLiteral("caminho desconhecido")}};
    }
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    // Tested after the path, and whatever the path was: the list of boards and unknown paths are
    // redirected too.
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
        // 64 blocks of 64 KiB make the 4 MiB. There is no Content-Length and the socket stays
        // open, so nothing tells the client where the answer ends.
        const QByteArray blanks(64 << 10, ' ');
        for (int i = 0; i < 64; ++i) {
            socket->write(blanks);
        }
        return;
    }
    socket->write("HTTP/1.1 " + status +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(bytes.size()) + "\r\n\r\n" + bytes);
    // Closes only after the bytes still waiting in the socket have been written.
    socket->disconnectFromHost();
}

// The opening is answered and the snapshot sent by hand; what the client sends after is left
// unread, and nothing more is written or closed.
void FakeRelayd::openEventsAndStopReading(QTcpSocket* socket, const QByteArray& head) {
    // No QWebSocket is made for this socket, so nothing here would answer a ping; the upgrade
    // answer and the first frame go out in one write.
    socket->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
        acceptOf(head) + "\r\n\r\n" + textFrame(snapshot()));
}

}  // namespace relay::testing
