/*
 * Keeps live tickets in issue order, so both issuing and redeeming can first expire from the
 * front, which needs callers' times never to go backwards.
 */
#include "relayd/event_tickets.h"

#include <QRandomGenerator>

#include "relayd/token_file.h"

namespace relay::relayd {

QByteArray EventTickets::issue(qint64 nowMs) {
    dropExpired(nowMs);
    if (tickets_.size() >= kMostTickets) {
        tickets_.removeFirst();
    }
    QByteArray bits(16, Qt::Uninitialized);
    // The range is counted in 32-bit words: 16 bytes make 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bits.data()), bits.size() / 4);
    const QByteArray text = bits.toHex();
    tickets_.append({text, nowMs});
    return text;
}

bool EventTickets::redeem(const QByteArray& ticket, qint64 nowMs) {
    dropExpired(nowMs);
    if (ticket.isEmpty()) {
        return false;
    }
    for (qsizetype i = 0; i < tickets_.size(); ++i) {
        if (tokenMatches(tickets_[i].text, ticket)) {
            tickets_.removeAt(i);
            return true;
        }
    }
    return false;
}

void EventTickets::dropExpired(qint64 nowMs) {
    // Stops at the first live ticket; one issued at 0 goes at exactly 30000.
    while (!tickets_.isEmpty() && nowMs - tickets_.first().issuedMs >= kTicketLifeMs) {
        tickets_.removeFirst();
    }
}

}  // namespace relay::relayd
