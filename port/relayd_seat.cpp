/*
 * Holds a client's seat at one board of a relayd. An HTTP GET asks whether the board is open, a
 * WebSocket then joins its events, and the snapshot received there makes the seat open; from then
 * on commands go out as POSTs and events come back as signals. The state moves from Closed through
 * Asking and Joining to Open, and close() takes it back from anywhere. Each reply handler compares
 * the turn it was sent in with turn_, which close() raises, so an answer to an earlier opening is
 * dropped. A failure that ends the seat calls close() first and emits its signal after.
 */
#include "port/relayd_seat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

#include "link/traffic_text.h"
#include "port/relayd_call.h"
#include "port/relayd_request.h"

namespace relay::port {
namespace {

// How long the list of boards may take, and a command (the board's queue included).
constexpr int kListWaitMs = 10000;
constexpr int kCommandWaitMs = 30000;
// An event is a few hundred bytes; the snapshot of one board a few kilobytes.
constexpr qint64 kMostEventBytes = kMostRelaydAnswerBytes;

// 0 for no answer: none came, or it was cut off (its time, its bound).
int statusOf(const QNetworkReply& reply) {
    // A transfer timeout and abort() both end in this error, possibly after the status line came
    // in; without this test a reply cut off halfway could still count as a 200.
    if (reply.error() == QNetworkReply::OperationCanceledError) {
        return 0;
    }
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QJsonObject jsonOf(QNetworkReply& reply) {
    // A body that is not a JSON object gives an empty one, whose values read as false or empty
    // text, so callers need no separate parse check.
    return QJsonDocument::fromJson(reply.read(kMostEventBytes)).object();
}

// "15 s" for whole seconds, "200 ms" otherwise.
QString durationText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? QStringLiteral("%1 s").arg(limit.count() / 1000)
                                     : QStringLiteral("%1 ms").arg(limit.count());
}

}  // namespace

QString RelaydBoardAddress::text() const {
    return server.toString() + u'/' + board;
}

std::optional<RelaydBoardAddress> boardAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // port() is -1 when the text names none, so the port has to be written out, even 80.
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() || url.port() <= 0 ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    // Empty parts are skipped, so a slash after the board's name is accepted; a second part is
    // not.
    const QStringList path = url.path().split(u'/', Qt::SkipEmptyParts);
    if (path.size() != 1 || !isBoardName(path[0])) {
        return std::nullopt;
    }
    // Rebuilt from host and port alone: the path must stay out of it, since text() appends the
    // board's name and the requests set their own paths.
    QUrl server;
    server.setScheme(QStringLiteral("http"));
    server.setHost(url.host());
    server.setPort(url.port());
    return RelaydBoardAddress{server, path[0]};
}

RelaydSeat::RelaydSeat(QByteArray seatWord, QObject* parent)
    : QObject(parent), seatWord_(std::move(seatWord)) {
    setUpRelaydNetwork(network_);
    openLimit_.setSingleShot(true);
    connect(&openLimit_, &QTimer::timeout, this, [this] {
        failOpening(QStringLiteral("o relayd em %1 não abriu a placa %2 em %3")
                        .arg(where(), address_.board, durationText(limits_.opening)));
    });
    // events_ exists whenever this fires: the timer starts with the snapshot, and close() stops it
    // before the socket goes.
    connect(&ping_, &QTimer::timeout, this, [this] { events_->ping(); });
    silenceLimit_.setSingleShot(true);
    connect(&silenceLimit_, &QTimer::timeout, this, &RelaydSeat::loseConnection);
}

RelaydSeat::~RelaydSeat() {
    // Cuts the socket's handlers off while the members they use still exist.
    close();
}

QString RelaydSeat::where() const {
    return address_.server.authority();
}

QNetworkRequest RelaydSeat::request(const QString& path) const {
    QUrl url = address_.server;
    // `path` is empty for the board itself, otherwise it begins with a slash.
    url.setPath(QStringLiteral("/api/boards/") + address_.board + path);
    return relaydRequest(url, seatWord_, token_);
}

QNetworkReply* RelaydSeat::sent(QNetworkReply* reply) {
    boundRelaydAnswer(*reply);
    return reply;
}

void RelaydSeat::open(const RelaydBoardAddress& address, const QByteArray& token) {
    // Ends an opening or a seat still in progress without any signal.
    close();
    address_ = address;
    token_ = token;
    state_ = State::Asking;
    // One limit covers both the question and the joining of the events; the transfer timeout below
    // bounds the question alone.
    openLimit_.start(limits_.opening);
    QNetworkRequest asking = request({});
    asking.setTransferTimeout(static_cast<int>(limits_.answer.count()));
    QNetworkReply* reply = sent(network_.get(asking));
    // The turn is captured by value. If one board is asked in turn 4 and another opening follows,
    // turn_ is 5 when the first answer comes, and it is dropped although the state is Asking
    // again.
    connect(reply, &QNetworkReply::finished, this, [this, reply, turn = turn_] {
        reply->deleteLater();
        if (turn == turn_ && state_ == State::Asking) {
            boardAnswered(*reply);
        }
    });
}

void RelaydSeat::close() {
    // Raised even when the seat is already closed. Nothing is emitted here: the callers that have
    // something to report do so afterwards.
    ++turn_;
    state_ = State::Closed;
    openLimit_.stop();
    ping_.stop();
    silenceLimit_.stop();
    dropSocket();
}

void RelaydSeat::dropSocket() {
    if (events_) {
        // Disconnected before the abort, whose own disconnected signal would otherwise be reported
        // as a lost connection.
        events_->disconnect(this);
        events_->abort();
        // Deleted later because this may run inside one of the socket's own signals, as when an
        // event says the board was removed.
        events_.release()->deleteLater();
    }
}

void RelaydSeat::boardAnswered(QNetworkReply& reply) {
    // Asked before the status, since a reply cut off at its bound also has status 0 and would be
    // reported as no answer.
    if (relaydAnswerCutOff(reply)) {
        failOpening(QStringLiteral("o relayd em %1 respondeu mais de %2 MiB")
                        .arg(where())
                        .arg(kMostRelaydAnswerBytes >> 20));
        return;
    }
    const int status = statusOf(reply);
    const QJsonObject json = jsonOf(reply);
    if (status == 0) {
        failOpening(QStringLiteral("o relayd em %1 não respondeu (%2); ele está em execução "
                                   "nesse endereço?")
                        .arg(where(), reply.errorString()));
        return;
    }
    if (status == 401) {
        // Lets the receiver tell a token that was refused from one that was never given. The seat
        // is closed before the signal, so the receiver can open again with another token.
        const bool hadToken = !token_.isEmpty();
        close();
        emit tokenRefused(hadToken);
        return;
    }
    if (status == 404) {
        failOpening(
            QStringLiteral("o relayd em %1 não serve a placa \"%2\"").arg(where(), address_.board));
        return;
    }
    if (status != 200) {
        failOpening(QStringLiteral("o relayd em %1 respondeu %2: %3")
                        .arg(where())
                        .arg(status)
                        .arg(json.value(u"error").toString()));
        return;
    }
    // An answer without "open" counts as a board that is not open.
    if (!json.value(u"open").toBool()) {
        const QString failure = json.value(u"failure").toString();
        failOpening(QStringLiteral("a placa %1 do relayd em %2 não está aberta%3")
                        .arg(address_.board, where(),
                             failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
        return;
    }
    joinEvents();
}

void RelaydSeat::joinEvents() {
    // Set before the socket opens, because `ended` picks between a failed opening and a lost seat
    // by this state.
    state_ = State::Joining;
    QUrl url = address_.server;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/api/events"));
    url.setQuery(QUrlQuery{{QStringLiteral("board"), address_.board}});
    const QNetworkRequest opening = relaydRequest(url, seatWord_, token_);
    events_ = std::make_unique<QWebSocket>();
    events_->setMaxAllowedIncomingMessageSize(kMostEventBytes);
    events_->setMaxAllowedIncomingFrameSize(kMostEventBytes);
    connect(events_.get(), &QWebSocket::textMessageReceived, this, &RelaydSeat::eventCame);
    connect(events_.get(), &QWebSocket::pong, this, &RelaydSeat::heardFromRelayd);
    // A connection refused or reset may end in an error with no disconnection.
    const auto ended = [this] {
        // When both an error and a disconnection come, the close() made for the first removes the
        // socket's connections, so the end is reported once.
        if (state_ == State::Joining) {
            failOpening(QStringLiteral("o relayd em %1 não abriu os eventos da placa %2")
                            .arg(where(), address_.board));
        } else {
            loseConnection();
        }
    };
    connect(events_.get(), &QWebSocket::disconnected, this, ended);
    connect(events_.get(), QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            ended);
    events_->open(opening);
}

void RelaydSeat::eventCame(const QString& text) {
    // Any text counts as a sign of life, even one that is ignored below.
    heardFromRelayd();
    const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = event.value(u"type").toString();
    if (state_ == State::Joining) {
        // Events that come ahead of the snapshot are dropped, so opened comes before any other
        // news of the board.
        if (type == u"snapshot") {
            takeSnapshot(event);
        }
        return;
    }
    if (state_ != State::Open || event.value(u"board").toString() != address_.board) {
        return;
    }
    if (type == u"traffic") {
        const QJsonValue took = event.value(u"tookMs");
        emit trafficLogged(link::bytesOfReadable(event.value(u"line").toString()),
                           event.value(u"timeMs").toInteger(),
                           took.isDouble() ? took.toDouble() : -1, event.value(u"seat").toString());
    } else if (type == u"state") {
        const int relay = event.value(u"relay").toInt();
        // Checked here so that receivers can use the number as an index, less one, without testing
        // it.
        if (relay >= 1 && relay <= link::kRelayCount && event.value(u"on").isBool()) {
            emit stateRead(relay, event.value(u"on").toBool());
        }
    } else if (type == u"board" && !event.value(u"open").toBool()) {
        const QString failure = event.value(u"failure").toString();
        lose(QStringLiteral("a placa %1 do relayd em %2 caiu%3")
                 .arg(address_.board, where(),
                      failure.isEmpty() ? QString() : QStringLiteral(": ") + failure));
    } else if (type == u"renamed") {
        emit relaysRenamed(readRelays(event.value(u"relays").toArray()));
    } else if (type == u"removed") {
        lose(QStringLiteral("o relayd em %1 deixou de servir a placa %2")
                 .arg(where(), address_.board));
    }
}

void RelaydSeat::takeSnapshot(const QJsonObject& event) {
    // If the snapshot does not list the board, the seat still opens, with each relay's state
    // unknown and its name empty.
    RelaydRelays relays{};
    for (const QJsonValue& board : event.value(u"boards").toArray()) {
        if (board[u"name"].toString() == address_.board) {
            relays = readRelays(board[u"relays"].toArray());
        }
    }
    state_ = State::Open;
    openLimit_.stop();
    // Each pong restarts silenceLimit_, so the ping interval has to stay shorter than the silence
    // limit, or a board with no events would be taken for lost.
    ping_.start(limits_.ping);
    silenceLimit_.start(limits_.silence);
    // Emitted once the state is Open, so a receiver may call send() from its slot.
    emit opened(relays);
    listBoards();
}

void RelaydSeat::listBoards() {
    QUrl url = address_.server;
    url.setPath(QStringLiteral("/api/boards"));
    // Built for the board and then pointed at the list, which keeps the seat's word and the token
    // in the headers.
    QNetworkRequest asking = request({});
    asking.setUrl(url);
    asking.setTransferTimeout(kListWaitMs);
    QNetworkReply* reply = sent(network_.get(asking));
    connect(reply, &QNetworkReply::finished, this, [this, reply, turn = turn_] {
        reply->deleteLater();
        // A list that fails is passed over in silence: the seat works without it.
        if (turn != turn_ || state_ != State::Open || statusOf(*reply) != 200) {
            return;
        }
        QStringList addresses;
        for (const QJsonValue& board : jsonOf(*reply).value(u"boards").toArray()) {
            const QString name = board[u"name"].toString();
            // A name outside the rule would give an address that boardAddress() refuses.
            if (isBoardName(name)) {
                addresses.append(RelaydBoardAddress{address_.server, name}.text());
            }
        }
        emit boardsListed(addresses);
    });
}

void RelaydSeat::send(const QString& path, const QJsonObject& body) {
    // A command given while the seat is not open is dropped without a signal.
    if (state_ != State::Open) {
        return;
    }
    // "relays/2/on" becomes /api/boards/NAME/relays/2/on.
    QNetworkRequest posting = request(u'/' + path);
    posting.setTransferTimeout(kCommandWaitMs);
    posting.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QByteArray bytes =
        body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    QNetworkReply* reply = sent(network_.post(posting, bytes));
    connect(reply, &QNetworkReply::finished, this, [this, reply, turn = turn_] {
        reply->deleteLater();
        if (turn == turn_ && state_ == State::Open) {
            commandAnswered(*reply);
        }
    });
}

// 502 and 504: every command went out and a state reply was no reading; the traffic log
// shows what the board said. 503: the board's port is not open (its event says so too).
void RelaydSeat::commandAnswered(QNetworkReply& reply) {
    const int status = statusOf(reply);
    if (status == 200 || status == 502 || status == 504) {
        return;
    }
    const QString error = jsonOf(reply).value(u"error").toString();
    // No answer within the command's time ends the whole seat, not just the command.
    if (status == 0) {
        loseConnection();
    } else if (status == 503) {
        // The board's own event may arrive before or after this answer; whichever is first closes
        // the seat and the other has no effect, so lost is raised once.
        lose(error);
    } else {
        emit commandFailed(
            error.isEmpty() ? QStringLiteral("o relayd em %1 respondeu %2").arg(where()).arg(status)
                            : error);
    }
}

void RelaydSeat::failOpening(const QString& message) {
    // Closed before the signal: a receiver may call open() from its slot, and closing afterwards
    // would end that new opening.
    close();
    emit openFailed(message);
}

// A pong or an event: relayd is there. Before the seat is open, the opening's limit holds.
void RelaydSeat::heardFromRelayd() {
    if (state_ == State::Open) {
        silenceLimit_.start(limits_.silence);
    }
}

void RelaydSeat::loseConnection() {
    lose(QStringLiteral("a ligação com o relayd em %1 caiu").arg(where()));
}

void RelaydSeat::lose(const QString& message) {
    // Several signs of one loss can arrive together, such as a silent connection and a failed
    // command; the first closes the seat and the rest stop here.
    if (state_ != State::Open) {
        return;
    }
    close();
    emit lost(message);
}

}  // namespace relay::port
