#pragma once
// A board that relayd serves, as one of its seats sees it: the client side of relayd's HTTP
// API and of its events' WebSocket (/api/events), on Qt Network and Qt WebSockets. Nothing
// here waits: every answer and event comes back through the event loop.
//
// The board is named by an address "http://HOST:PORT/BOARD" (boardAddress()). open() asks
// relayd for the board (GET /api/boards/BOARD), then opens the board's events; the seat is
// open once their first message, the snapshot, is in: opened() then carries each relay's
// state and name as relayd knows them. An opening that fails, or outlasts its limit, says
// why once, through openFailed(), in Portuguese: relayd not answering, a board it does not
// serve, a board whose port is not open. A token refused, or none given where relayd wants one,
// comes through tokenRefused() instead, so that the caller may ask for one and open again.
//
// While open: send() posts one command of the API (path after /api/boards/BOARD/, a JSON body)
// and relayd puts it in the board's queue beside every other seat's; a refusal of relayd's
// comes back through commandFailed() with relayd's own words. Every traffic line of the board,
// whoever sent its command, comes through trafficLogged(), with the time relayd logged it and
// its seat; every state read, through stateRead(). Losing relayd (its connection closed, a
// request with no answer, the board's port lost, the board no longer served) closes the seat
// and says so once, through lost(); open() may then be called again. Once open, the boards
// that relayd serves come through boardsListed(), as their addresses.
//
// A relayd whose host is gone, or whose cable is pulled, closes nothing: the open seat pings
// the events' WebSocket every few seconds (relayd's WebSocket server answers each ping with
// a pong by itself), and a silence of relayd's, no pong nor event, past its bound is the loss
// of relayd too. An answer past kMostRelaydAnswerBytes ends the opening at once.
//
// Every request names its seat (X-Relay-Seat) and carries the token, when there is one, as
// "Authorization: Bearer"; the events' opening carries it the same way.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "port/relayd_relays.h"

class QNetworkReply;
class QWebSocket;

namespace relay::port {

struct RelaydBoardAddress {
    QUrl server;  // http://HOST:PORT
    QString board;
    QString text() const;  // "http://HOST:PORT/BOARD"
};

// The board address in `text`, or none when the text is no such address.
std::optional<RelaydBoardAddress> boardAddress(const QString& text);

class RelaydSeat : public QObject {
    Q_OBJECT

public:
    // How long an opening may take, from open() to the snapshot, and relayd's answer to the
    // board's request within it; how often the open seat pings relayd; how long it may hear
    // nothing from relayd (no pong, no event) before it takes relayd as lost. The program
    // keeps these; a test may change them.
    struct Limits {
        std::chrono::milliseconds opening{15000};
        std::chrono::milliseconds answer{10000};
        std::chrono::milliseconds ping{5000};
        std::chrono::milliseconds silence{10000};
    };

    // `seatWord`: the ASCII word of X-Relay-Seat that names this seat.
    explicit RelaydSeat(QByteArray seatWord, QObject* parent = nullptr);
    ~RelaydSeat() override;

    void open(const RelaydBoardAddress& address, const QByteArray& token);
    void close();
    bool isOpen() const { return state_ == State::Open; }
    bool isOpening() const { return state_ == State::Asking || state_ == State::Joining; }
    const RelaydBoardAddress& address() const { return address_; }

    void send(const QString& path, const QJsonObject& body = {});

    // Takes effect from the next open().
    void setLimits(const Limits& limits) { limits_ = limits; }

signals:
    void opened(const relay::port::RelaydRelays& relays);
    void boardsListed(const QStringList& addresses);
    void openFailed(const QString& message);
    void tokenRefused(bool hadToken);
    void lost(const QString& message);
    void commandFailed(const QString& message);
    void trafficLogged(const QByteArray& line, qint64 timeMs, double tookMs, const QString& seat);
    void stateRead(int relay, bool on);
    void relaysRenamed(const relay::port::RelaydRelays& relays);  // the names alone changed

private:
    enum class State { Closed, Asking, Joining, Open };

    QNetworkRequest request(const QString& path) const;
    static QNetworkReply* sent(QNetworkReply* reply);  // bounded
    QString where() const;
    void boardAnswered(QNetworkReply& reply);
    void joinEvents();
    void eventCame(const QString& text);
    void takeSnapshot(const QJsonObject& event);
    void commandAnswered(QNetworkReply& reply);
    void listBoards();
    void failOpening(const QString& message);
    void lose(const QString& message);
    void loseConnection();
    void heardFromRelayd();
    void dropSocket();

    QByteArray seatWord_;
    RelaydBoardAddress address_;
    QByteArray token_;
    State state_ = State::Closed;
    QNetworkAccessManager network_;
    std::unique_ptr<QWebSocket> events_;
    Limits limits_;
    QTimer openLimit_;     // the whole opening, from open() to the snapshot
    QTimer ping_;          // while open
    QTimer silenceLimit_;  // while open: restarted by whatever relayd sends
    quint64 turn_ = 0;     // answers of an earlier opening are ignored
};

}  // namespace relay::port
