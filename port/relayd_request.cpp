#include "port/relayd_request.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace relay::port {
namespace {

const char* const kCutOff = "relaydAnswerCutOff";

}  // namespace

QNetworkRequest relaydRequest(const QUrl& url, const QByteArray& seatWord,
                              const QByteArray& token) {
    QNetworkRequest request(url);
    request.setRawHeader("X-Relay-Seat", seatWord);
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    return request;
}

void setUpRelaydNetwork(QNetworkAccessManager& network) {
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// Qt sends downloadProgress at most every 100 ms or so: a burst that ends within that time
// shows no progress at all. The bytes waiting unread are looked at as each piece comes in,
// and the progress, which counts what was read too, when it comes.
void boundRelaydAnswer(QNetworkReply& reply) {
    const auto cutPast = [&reply](qint64 bytes) {
        if (bytes > kMostRelaydAnswerBytes && !reply.property(kCutOff).toBool()) {
            reply.setProperty(kCutOff, true);
            reply.abort();
        }
    };
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply,
                     [&reply, cutPast] { cutPast(reply.bytesAvailable()); });
    QObject::connect(&reply, &QNetworkReply::downloadProgress, &reply, cutPast);
}

bool relaydAnswerCutOff(const QNetworkReply& reply) {
    return reply.property(kCutOff).toBool();
}

}  // namespace relay::port
