#pragma once
// One-time tickets for the WebSocket of live events when relayd asks for a token. A
// browser's WebSocket cannot send an Authorization header, and the token must never stand
// in a URL (URLs end up in histories, proxies' logs and screenshots): the page asks for a
// ticket with an authorised POST /api/events/ticket, then opens /api/events?ticket=T.
//
// A ticket is 128 random bits in hex, good for one opening within kTicketLifeMs of its
// issue; at most kMostTickets wait at once (the oldest goes first), so that no client can
// make relayd keep an unbounded set. Time is given by the caller (milliseconds of a steady
// clock), so tests drive it.

#include <QByteArray>
#include <QList>

namespace relay::relayd {

class EventTickets {
public:
    static constexpr qint64 kTicketLifeMs = 30'000;
    static constexpr qsizetype kMostTickets = 64;

    QByteArray issue(qint64 nowMs);
    // Whether `ticket` was issued, unused and still alive; it is used up either way.
    bool redeem(const QByteArray& ticket, qint64 nowMs);

private:
    struct Ticket {
        QByteArray text;
        qint64 issuedMs = 0;
    };
    void dropExpired(qint64 nowMs);

    QList<Ticket> tickets_;  // oldest first
};

}  // namespace relay::relayd
