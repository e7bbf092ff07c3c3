/*
 * Answers HTTP requests about a hub's boards with JSON and admits WebSockets to the live events.
 * Each request passes a fixed run of checks in handleRequest() (host and origin, method, token,
 * body, content type) before route() picks its answer. Readings are answered at once, while a
 * command leaves a callback with its board and is answered when the job ends. A WebSocket's
 * opening has its host and origin checked there, and its path, token and board later, in
 * takeWebSockets(). start() must come before requests, because the host and origin checks compare
 * with the address and port it stores.
 */
#include "relayd/api_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <chrono>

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

// Compared with the whole path of a WebSocket's URL, so "/api/events/" does not match there,
// whereas a plain request's path goes through segments(), which drops the empty end.
const QString kEventsPath = QStringLiteral("/api/events");

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// A response with its Content-Length; to HEAD, the same status line and headers without
// the body, so that the client's parser finds the next response where it begins.
void reply(QHttpServerResponder& responder, bool head, Status status, const Headers& headers,
           const QByteArray& body) {
    // The calls follow the order of the bytes sent: the status line, then the headers, then the
    // body, after which no header can be added.
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    // The connection closes after this answer (the client asked, or sent another request
    // before it): the gate says so (connection_bound.h).
    if (ConnectionBound::closing(responder.socket())) {
        responder.writeHeader("Connection", "close");
    }
    responder.writeHeader("Content-Length", QByteArray::number(body.size()));
    responder.writeBody(head ? QByteArray() : body);
    // Handed to the system now, not at the loop's next turn: a turn and a wake-up less.
    responder.socket()->flush();
}

// Takes the headers by value, so the caller's list stays as it was when the content type and the
// challenge are added.
void answer(QHttpServerResponder& responder, const QByteArray& document, Status status,
            Headers headers = {}, bool head = false) {
    headers.prepend(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    if (status == Status::Unauthorized) {
        // HTTP requires a 401 to name the scheme the client should use.
        headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", "Bearer"));
    }
    reply(responder, head, status, headers, document);
}

bool isHead(const QHttpServerRequest& request) {
    return request.method() == Method::Head;
}

// The rvalue parameter lets a caller pass makeResponder()'s temporary directly; inside, it has a
// name, so the overload above takes it by reference.
void answer(const QHttpServerRequest& request, QHttpServerResponder&& responder,
            const QByteArray& document, Status status) {
    answer(responder, document, status, {}, isHead(request));
}

void refuse(const QHttpServerRequest& request, QHttpServerResponder&& responder, Status status,
            const QString& message, const Headers& headers = {}) {
    answer(responder, errorDocument(message), status, headers, isHead(request));
}

// "GET", "POST", ... ("UNKNOWN" for a method that Qt does not name).
QByteArray methodName(Method method) {
    // Qt's key is in mixed case ("Get"), while the method rules are asked with HTTP's own spelling
    // ("GET").
    return QByteArray(QMetaEnum::fromType<Method>().valueToKey(static_cast<int>(method))).toUpper();
}

// Time for the tickets' issue() and redeem(), which must both be given this clock: a change of the
// system's date does not move it. Its zero is arbitrary, so it cannot be compared with the log's
// times since the epoch.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A WebSocket's opening that handleRequest() answered itself: missingHandler() leaves it.
constexpr char kAnswered[] = "relaydAnswered";

// The path's segments, without empty ones ("/api/boards/" is "api", "boards").
QStringList segments(const QUrl& url) {
    // path() is percent-decoded before the split, so "%20" in a board's name arrives here as a
    // space.
    return url.path().split(u'/', Qt::SkipEmptyParts);
}

// ?since= as milliseconds since the epoch: a whole number, or an ISO 8601 time; none when
// it is neither.
std::optional<qint64> sinceMs(const QUrlQuery& query) {
    // No ?since= means 0, the epoch itself, which takes in the whole log. This differs from an
    // empty "since=", which is neither a number nor a time and gives none.
    if (!query.hasQueryItem(QStringLiteral("since"))) {
        return 0;
    }
    const QString text = query.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
    bool ok = false;
    // The number is tried first, so "2026" means 2026 ms after the epoch and not a year.
    const qint64 ms = text.toLongLong(&ok);
    if (ok) {
        return ms;
    }
    // "1970-01-01T00:00:01.500Z" gives 1500. Qt reads a time that has no zone as local time.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid()) {
        return time.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

// The page's asset, with its type and the page's security policy.
void answerAsset(QHttpServerResponder&& responder, bool head, const PageAsset& asset) {
    // "no-cache" lets a browser keep a copy but makes it ask again before using it, so that page,
    // style and script do not go stale after the server changes.
    reply(responder, head, Status::Ok,
          {{"Content-Type", asset.contentType},
           {"Content-Security-Policy", kPageSecurityPolicy},
           {"X-Content-Type-Options", "nosniff"},
           {"Referrer-Policy", "no-referrer"},
           {"Cache-Control", "no-cache"}},
          asset.body);
}

}  // namespace

// The hub is kept by reference, here and for the event stream, so it must outlive this server. An
// empty token turns the token check off (authorized()).
ApiServer::ApiServer(BoardHub& hub, QByteArray token, QObject* parent)
    : QAbstractHttpServer(parent),
      hub_(hub),
      token_(std::move(token)),
      events_(std::make_unique<EventStream>(hub)) {
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &ApiServer::takeWebSockets);
}

// Defined here, where EventStream is a complete type: the header only declares it, and unique_ptr
// needs the whole type to delete it.
ApiServer::~ApiServer() = default;

quint16 ApiServer::start(const QHostAddress& address, quint16 port) {
    auto* server = new ConnectionBound(this);
    // A failed listen leaves listened_ and port_ as they were.
    if (!server->listen(address, port)) {
        delete server;
        return 0;
    }
    bind(server);
    listened_ = address;
    // Read back from the server, not copied from the parameter: for port 0 the system chooses one,
    // and the host and origin checks need the real number.
    port_ = server->serverPort();
    return port_;
}

// Replaces both lists rather than adding to them. They are read at each request, so a change
// counts from the next one on.
void ApiServer::allow(const QStringList& hostNames, const QStringList& origins) {
    hostNames_ = hostNames;
    origins_ = origins;
}

bool ApiServer::authorized(const QByteArray& authorization) const {
    return token_.isEmpty() || tokenMatches(token_, bearerToken(authorization));
}

// Returning true tells Qt that the request is taken; after false it calls missingHandler(). The
// order of the checks decides the status when several would fail: without the token, a known path
// with a wrong method gets 405, but an unknown path gets 401 and not 404.
bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The gate has already turned this connection away, so the request is taken without writing a
    // second answer.
    if (ConnectionBound::refused(socket)) {
        return true;
    }
    // Qt HttpServer (6.4) upgrades a WebSocket's opening request once a handler has taken
    // it without answering; takeWebSockets() then checks its path and token. One refused
    // here is answered and left to missingHandler(), which closes the connection.
    const bool upgrade = request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
    // Comes before the upgrade is let through, because browsers let a page open a WebSocket to
    // another origin and leave it to the server to judge the Origin header.
    if (refusedAsForeign(request, socket)) {
        if (upgrade) {
            // The mark stays on the socket because missingHandler(), which Qt calls after this
            // false, is given nothing else that tells of the answer already sent.
            socket->setProperty(kAnswered, true);
            return false;
        }
        return true;
    }
    if (upgrade) {
        return true;
    }
    const QStringList path = segments(request.url());
    const RouteKind kind = routeKind(path);
    const std::optional<PageAsset> asset = pageAsset(request.url().path());
    // routeKind() knows only paths under "api" and calls the page's paths Unknown, which
    // refusedByRoute() lets through; passing Page has their method checked too.
    if (refusedByRoute(request, socket, asset ? RouteKind::Page : kind)) {
        return true;
    }
    // The page holds no board's data: a browser fetches it without a token, and the page
    // then sends the token with each call of the API.
    if (asset) {
        answerAsset(makeResponder(request, socket), isHead(request), *asset);
        return true;
    }
    if (!authorized(request.value("authorization"))) {
        refuse(request, makeResponder(request, socket), Status::Unauthorized,
               QStringLiteral("falta o token certo (Authorization: Bearer ...)"));
        return true;
    }
    // A body of exactly kMostBody bytes still passes.
    if (request.body().size() > kMostBody) {
        refuse(request, makeResponder(request, socket), Status::PayloadTooLarge,
               QStringLiteral("o corpo do pedido passa de %1 bytes").arg(kMostBody));
        return true;
    }
    // Command also covers the path of the ticket, so a ticket request is held to the same content
    // type rule as a board's command.
    if (kind == RouteKind::Command &&
        !contentTypeAccepted(request.value("content-type"), request.body().size())) {
        refuse(request, makeResponder(request, socket), Status::UnsupportedMediaType,
               QStringLiteral("um comando vai com Content-Type: application/json "
                              "(no curl: --json)"));
        return true;
    }
    route(request, socket, path);
    return true;
}

bool ApiServer::refusedAsForeign(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QByteArray host = request.value("host");
    // Worked out for each request, because a server listening on all interfaces is reached at a
    // different local address from one connection to another.
    const QStringList names = acceptedHostNames(hostNames_, listened_, socket->localAddress());
    if (!hostAccepted(host, names, port_)) {
        refuse(request, makeResponder(request, socket), Status::MisdirectedRequest,
               QStringLiteral("este servidor não atende por \"%1\" (veja host_names)")
                   .arg(QString::fromLatin1(host)));
        return true;
    }
    const QByteArray origin = request.value("origin");
    // Judged by the same names and port as the host, plus the configured origins. The host comes
    // first, so a request wrong in both gets 421.
    if (!originAccepted(origin, names, port_, origins_)) {
        refuse(request, makeResponder(request, socket), Status::Forbidden,
               QStringLiteral("a origem \"%1\" não pode mandar pedidos a este servidor "
                              "(veja allowed_origins)")
                   .arg(QString::fromLatin1(origin)));
        return true;
    }
    return false;
}

bool ApiServer::refusedByRoute(const QHttpServerRequest& request, QTcpSocket* socket,
                               RouteKind kind) {
    // An unknown path is no refusal here: it goes on to the token check, and route() or
    // answerCommand() then gives the 404.
    if (kind == RouteKind::Unknown || methodAllowed(kind, methodName(request.method()))) {
        return false;
    }
    const QByteArray allowed = allowedMethods(kind);
    // The message turns a list such as "GET, HEAD" into "GET ou HEAD", while the Allow header
    // keeps the commas that HTTP wants.
    refuse(request, makeResponder(request, socket), Status::MethodNotAllowed,
           QStringLiteral("use %1").arg(QString::fromLatin1(allowed).replace(u", "_qs, u" ou "_qs)),
           {{"Allow", allowed}});
    return true;
}

// Sorts a path without looking up the board, so that the method can be checked before anything
// else is known. It must stay in step with route() and answerBoard(), which choose the answer from
// the same path.
RouteKind ApiServer::routeKind(const QStringList& path) const {
    if (path.size() < 2 || path[0] != u"api") {
        return RouteKind::Unknown;
    }
    if (path[1] == u"events") {
        return path.size() == 2                           ? RouteKind::Events
               : path.size() == 3 && path[2] == u"ticket" ? RouteKind::Command
                                                          : RouteKind::Unknown;
    }
    if (path[1] != u"boards") {
        return RouteKind::Unknown;
    }
    // What follows "api", "boards" and the name: "/api/boards/lab/log" leaves "log". For a path of
    // two segments mid() gives an empty list.
    const QStringList rest = path.mid(3);
    if (path.size() == 2 || rest.isEmpty() || rest == QStringList{QStringLiteral("log")}) {
        return RouteKind::Reading;
    }
    // Asked with an empty body only to learn whether the path exists, so a complaint about the
    // input still counts as a command. answerCommand() parses the real body.
    return commandRequest(rest, {}).kind == CommandRequest::Kind::NoSuchPath ? RouteKind::Unknown
                                                                             : RouteKind::Command;
}

void ApiServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    // handleRequest() returns false only for an opening that it has answered and marked, so this
    // keeps a 404 from following that answer on the same connection.
    if (socket->property(kAnswered).toBool()) {
        return;
    }
    refuse(request, makeResponder(request, socket), Status::NotFound,
           QStringLiteral("caminho desconhecido"));
}

// Looks at no method, as refusedByRoute() has already held each known path to its own.
void ApiServer::route(const QHttpServerRequest& request, QTcpSocket* socket,
                      const QStringList& path) {
    if (path ==
        QStringList{QStringLiteral("api"), QStringLiteral("events"), QStringLiteral("ticket")}) {
        answerTicket(request, socket);
        return;
    }
    // Only a plain request gets this far, since a WebSocket's opening leaves handleRequest()
    // earlier. HTTP wants the Upgrade header with a 426.
    if (path == QStringList{QStringLiteral("api"), QStringLiteral("events")}) {
        refuse(request, makeResponder(request, socket), Status::UpgradeRequired,
               QStringLiteral("os eventos vêm por um WebSocket"), {{"Upgrade", "websocket"}});
        return;
    }
    if (path.size() < 2 || path[0] != u"api" || path[1] != u"boards") {
        refuse(request, makeResponder(request, socket), Status::NotFound,
               QStringLiteral("caminho desconhecido: %1").arg(request.url().path()));
        return;
    }
    if (path.size() == 2) {
        answer(request, makeResponder(request, socket), boardsDocument(hub_.boards()), Status::Ok);
        return;
    }
    // At least three segments are left at this point, so answerBoard() can count on path[0], the
    // board's name.
    answerBoard(request, socket, path.mid(2));
}

// Reached only past the token check. A browser's script cannot set the Authorization header on a
// WebSocket, so it fetches a ticket here and puts it in the URL.
void ApiServer::answerTicket(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QByteArray ticket = tickets_.issue(steadyMs());
    answer(request, makeResponder(request, socket), ticketDocument(ticket), Status::Ok);
}

void ApiServer::answerBoard(const QHttpServerRequest& request, QTcpSocket* socket,
                            const QStringList& path) {
    const Board* board = hub_.board(path[0]);
    if (board == nullptr) {
        refuse(request, makeResponder(request, socket), Status::NotFound,
               QStringLiteral("a placa \"%1\" não existe").arg(path[0]));
        return;
    }
    const QStringList rest = path.mid(1);
    const bool reading = rest.isEmpty() || rest == QStringList{QStringLiteral("log")};
    if (rest.isEmpty()) {
        answer(request, makeResponder(request, socket), boardDocument(*board), Status::Ok);
        return;
    }
    // The same test as in routeKind(): if the two differed, a path would have its method checked
    // as one kind and be answered as another.
    if (!reading) {
        answerCommand(request, socket, board->name(), rest);
        return;
    }
    const std::optional<qint64> since = sinceMs(request.query());
    // Tests whether there is a value, not whether it is zero: since=0 passes.
    if (!since) {
        refuse(request, makeResponder(request, socket), Status::BadRequest,
               QStringLiteral("since deve ser milissegundos desde 1970 ou uma hora ISO 8601"));
        return;
    }
    answer(request, makeResponder(request, socket),
           linesDocument(board->name(), board->traffic().since(*since)), Status::Ok);
}

void ApiServer::answerCommand(const QHttpServerRequest& request, QTcpSocket* socket,
                              const QString& boardName, const QStringList& command) {
    // Both refusals below come before the job is submitted, so a bad path or body sends nothing to
    // the board.
    const CommandRequest wanted = commandRequest(command, request.body());
    if (wanted.kind == CommandRequest::Kind::NoSuchPath) {
        refuse(request, makeResponder(request, socket), Status::NotFound,
               QStringLiteral("comando desconhecido: %1").arg(command.join(u'/')));
        return;
    }
    if (wanted.kind == CommandRequest::Kind::BadInput) {
        refuse(request, makeResponder(request, socket), Status::BadRequest, wanted.error);
        return;
    }
    // Answered when the board has replied, if the client is still there then.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // Becomes null when Qt deletes the socket, which can happen while the job waits in the queue.
    // The responder writes to that socket, so the callback must look here first.
    QPointer<QTcpSocket> alive(socket);
    Board* board = hub_.board(boardName);
    // 429: the HTTP lane of the board's queue is full, nothing sent; 502: a state query's
    // reply was no reading; 504: the board said nothing to one; 503: the board is not open
    // or stopped being served (the exchanges list what reached it before).
    const auto status = [](const JobOutcome& outcome) {
        // Tested first because a refused job also carries a failure text. The unread reasons come
        // before ok(), so that a silent board gives 504 and not the general 503.
        if (outcome.refused) {
            return Status::TooManyRequests;
        }
        switch (outcome.unread) {
            case JobOutcome::Unread::NotAReading:
                return Status::BadGateway;
            case JobOutcome::Unread::Silence:
                return Status::GatewayTimeout;
            case JobOutcome::Unread::None:
                break;
        }
        return outcome.ok() ? Status::Ok : Status::ServiceUnavailable;
    };
    // The client's address is read now, as the socket may be gone when the job ends.
    const CommandSeat seat = httpSeat(request.value(kSeatHeader), socket->peerAddress().toString());
    // submit() may call back before it returns, when the board is stopped, has no line or its
    // queue is full, so all that the callback uses must be ready by now. The responder can only be
    // moved; the shared pointer lets the callback be copied.
    board->submit(
        CommandSource::Http, wanted.commands,
        [responder, alive, name = board->name(), status, this](const JobOutcome& outcome) {
            if (alive.isNull()) {
                return;
            }
            // Looked up again by name, because the board may have stopped being served while the
            // job waited, and a kept pointer could then dangle. Without a board the answer is just
            // the job's failure.
            const Board* now = hub_.board(name);
            answer(*responder,
                   now != nullptr ? commandDocument(*now, outcome) : errorDocument(outcome.failure),
                   status(outcome));
        },
        seat);
}

// Takes all the waiting connections, not just one for each signal. Each one either goes to the
// event stream or is closed with a reason.
void ApiServer::takeWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        const QUrl url = socket->requestUrl();
        if (url.path() != kEventsPath) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("caminho desconhecido"));
            // Gives up ownership so that the event loop deletes the socket later, not the
            // unique_ptr right after close().
            socket.release()->deleteLater();
            continue;
        }
        const QByteArray ticket =
            QUrlQuery(url).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded).toLatin1();
        // The ticket is tried only when the header fails, so a client that is already authorized
        // does not spend it.
        if (!authorized(socket->request().rawHeader("Authorization")) &&
            !tickets_.redeem(ticket, steadyMs())) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("falta o token certo"));
            socket.release()->deleteLater();
            continue;
        }
        const QString board = QUrlQuery(url).queryItemValue(QStringLiteral("board"));
        // Checked after the token, so that only an authorized client learns which boards exist. An
        // empty name means all of them.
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
