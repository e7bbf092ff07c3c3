#include "relayd/api_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include "relayd/api_json.h"
#include "relayd/board_hub.h"
#include "relayd/command_request.h"
#include "relayd/connection_bound.h"
#include "relayd/event_stream.h"
#include "relayd/token_file.h"
#include "relayd/web_page.h"

namespace relay::relayd {
namespace {

using Method = QHttpServerRequest::Method;
using Status = QHttpServerResponder::StatusCode;

const QString kEventsPath = QStringLiteral("/api/events");

void answer(QHttpServerResponder& responder, const QJsonDocument& document, Status status) {
    const QByteArray body = document.toJson(QJsonDocument::Compact);
    const bool closing = ConnectionBound::closing(responder.socket());
    if (status == Status::Unauthorized || closing) {
        responder.writeStatusLine(status);
        responder.writeHeaders({{"Content-Type", "application/json"},
                                {"Content-Length", QByteArray::number(body.size())}});
        if (status == Status::Unauthorized) {
            responder.writeHeader("WWW-Authenticate", "Bearer");
        }
        // The connection closes after this answer (the client asked, or sent another
        // request before it).
        if (closing) {
            responder.writeHeader("Connection", "close");
        }
        responder.writeBody(body);
        return;
    }
    responder.write(body, "application/json", status);
}

void answer(QHttpServerResponder&& responder, const QJsonObject& object, Status status) {
    answer(responder, QJsonDocument(object), status);
}

void refuse(QHttpServerResponder&& responder, Status status, const QString& message) {
    answer(std::move(responder), errorJson(message), status);
}

// The path's segments, without empty ones ("/api/boards/" is "api", "boards").
QStringList segments(const QUrl& url) {
    return url.path().split(u'/', Qt::SkipEmptyParts);
}

// ?since= as milliseconds since the epoch: a whole number, or an ISO 8601 time; none when
// it is neither.
std::optional<qint64> sinceMs(const QUrlQuery& query) {
    if (!query.hasQueryItem(QStringLiteral("since"))) {
        return 0;
    }
    const QString text = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    if (ok) {
        return ms;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid()) {
        return time.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

// The page's asset, with its type and the page's security policy.
void answerAsset(QHttpServerResponder&& responder, const PageAsset& asset) {
    responder.write(asset.body,
                    {{"Content-Type", asset.contentType},
                     {"Content-Security-Policy", kPageSecurityPolicy},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", "no-cache"}},
                    Status::Ok);
}

}  // namespace

ApiServer::ApiServer(BoardHub& hub, QByteArray token, QObject* parent)
    : QAbstractHttpServer(parent),
      hub_(hub),
      token_(std::move(token)),
      events_(std::make_unique<EventStream>(hub)) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ApiServer::takeWebSockets);
}

ApiServer::~ApiServer() = default;

quint16 ApiServer::start(const QHostAddress& address, quint16 port) {
    auto* server = new ConnectionBound(this);
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    return server->serverPort();
}

bool ApiServer::authorized(const QByteArray& authorization) const {
    return token_.isEmpty() || tokenMatches(token_, bearerToken(authorization));
}

bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (ConnectionBound::refused(socket)) {
        return true;
    }
    // Qt HttpServer (6.4) upgrades a WebSocket's opening request once a handler has taken
    // it without answering; takeWebSockets() then checks its path and token.
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // The page holds no board's data: a browser fetches it without a token, and the page
    // then sends the token with each call of the API.
    if (request.method() == Method::Get) {
        if (const std::optional<PageAsset> asset = pageAsset(request.url().path())) {
            answerAsset(makeResponder(request, socket), *asset);
            return true;
        }
    }
    if (!authorized(request.value("authorization"))) {
        refuse(makeResponder(request, socket), Status::Unauthorized,
               QStringLiteral("falta o token certo (Authorization: Bearer ...)"));
        return true;
    }
    if (request.body().size() > kMostBody) {
        refuse(makeResponder(request, socket), Status::PayloadTooLarge,
               QStringLiteral("o corpo do pedido passa de %1 bytes").arg(kMostBody));
        return true;
    }
    route(request, socket, segments(request.url()));
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    refuse(makeResponder(request, socket), Status::NotFound,
           QStringLiteral("caminho desconhecido"));
}

void ApiServer::route(const QHttpServerRequest& request, QTcpSocket* socket,
                      const QStringList& path) {
    if (path.size() < 2 || path[0] != u"api" || path[1] != u"boards") {
        refuse(makeResponder(request, socket), Status::NotFound,
               QStringLiteral("caminho desconhecido: %1").arg(request.url().path()));
        return;
    }
    if (path.size() == 2) {
        if (request.method() != Method::Get) {
            refuse(makeResponder(request, socket), Status::MethodNotAllowed,
                   QStringLiteral("use GET"));
            return;
        }
        QJsonArray boards;
        for (const Board* board : hub_.boards()) {
            boards.append(boardJson(*board));
        }
        answer(makeResponder(request, socket), QJsonObject{{QStringLiteral("boards"), boards}},
               Status::Ok);
        return;
    }
    answerBoard(request, socket, path.mid(2));
}

void ApiServer::answerBoard(const QHttpServerRequest& request, QTcpSocket* socket,
                            const QStringList& path) {
    const Board* board = hub_.board(path[0]);
    if (board == nullptr) {
        refuse(makeResponder(request, socket), Status::NotFound,
               QStringLiteral("a placa \"%1\" não existe").arg(path[0]));
        return;
    }
    const QStringList rest = path.mid(1);
    const bool reading = rest.isEmpty() || rest == QStringList{QStringLiteral("log")};
    if (reading != (request.method() == Method::Get)) {
        refuse(makeResponder(request, socket), Status::MethodNotAllowed,
               reading ? QStringLiteral("use GET") : QStringLiteral("use POST"));
        return;
    }
    if (rest.isEmpty()) {
        answer(makeResponder(request, socket), boardJson(*board), Status::Ok);
        return;
    }
    if (!reading) {
        answerCommand(request, socket, board->name(), rest);
        return;
    }
    const std::optional<qint64> since = sinceMs(request.query());
    if (!since) {
        refuse(makeResponder(request, socket), Status::BadRequest,
               QStringLiteral("since deve ser milissegundos desde 1970 ou uma hora ISO 8601"));
        return;
    }
    QJsonArray lines;
    for (const TrafficRecord& record : board->traffic().since(*since)) {
        lines.append(trafficJson(record));
    }
    answer(makeResponder(request, socket),
           QJsonObject{{QStringLiteral("board"), board->name()}, {QStringLiteral("lines"), lines}},
           Status::Ok);
}

void ApiServer::answerCommand(const QHttpServerRequest& request, QTcpSocket* socket,
                              const QString& boardName, const QStringList& command) {
    const CommandRequest wanted = commandRequest(command, request.body());
    if (wanted.kind == CommandRequest::Kind::NoSuchPath) {
        refuse(makeResponder(request, socket), Status::NotFound,
               QStringLiteral("comando desconhecido: %1").arg(command.join(u'/')));
        return;
    }
    if (wanted.kind == CommandRequest::Kind::BadInput) {
        refuse(makeResponder(request, socket), Status::BadRequest, wanted.error);
        return;
    }
    // Answered when the board has replied, if the client is still there then.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    QPointer<QTcpSocket> alive(socket);
    Board* board = hub_.board(boardName);
    board->submit(wanted.commands, [responder, alive, name = board->name(),
                                    this](const JobOutcome& outcome) {
        if (alive.isNull()) {
            return;
        }
        const Board* now = hub_.board(name);
        QJsonObject json = now != nullptr ? outcomeJson(*now, outcome) : errorJson(outcome.failure);
        if (now != nullptr) {
            json.insert(QStringLiteral("relays"), relaysJson(now->states()));
        }
        answer(*responder, QJsonDocument(json),
               outcome.ok() ? Status::Ok : Status::ServiceUnavailable);
    });
}

void ApiServer::takeWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QUrl url = socket->requestUrl();
        if (url.path() != kEventsPath) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("caminho desconhecido"));
            socket.release()->deleteLater();
            continue;
        }
        if (!authorized(socket->request().rawHeader("Authorization"))) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("falta o token certo"));
            socket.release()->deleteLater();
            continue;
        }
        const QString board = QUrlQuery(url).queryItemValue(QStringLiteral("board"));
        if (!board.isEmpty() && hub_.board(board) == nullptr) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("a placa \"%1\" não existe").arg(board));
            socket.release()->deleteLater();
            continue;
        }
        events_->add(std::move(socket), board);
    }
}

}  // namespace relay::relayd
