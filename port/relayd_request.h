#pragma once
// What every request of a seat to relayd carries and how far its answer is taken, for each
// client of relayd's API (the window's seat, relayctl --server): the seat's word in
// X-Relay-Seat and the token, when there is one, as "Authorization: Bearer".
//
// A token goes to the relayd it was given for and nowhere else: the network that sends it
// follows no redirect (a 30x is an answer like any other). An answer's body is bounded: a
// relayd answers a few kilobytes at most, and a server that sends more is cut off.

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace relay::port {

constexpr qint64 kMostRelaydAnswerBytes = 1 << 20;

QNetworkRequest relaydRequest(const QUrl& url, const QByteArray& seatWord, const QByteArray& token);
// Follows no redirect.
void setUpRelaydNetwork(QNetworkAccessManager& network);
// Aborts the reply once its body passes kMostRelaydAnswerBytes; relaydAnswerCutOff() then
// says so.
void boundRelaydAnswer(QNetworkReply& reply);
bool relaydAnswerCutOff(const QNetworkReply& reply);

}  // namespace relay::port
