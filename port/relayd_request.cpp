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

void boundRelaydAnswer(QNetworkReply& reply) {
    QObject::connect(&reply, &QNetworkReply::downloadProgress, &reply, [&reply](qint64 received) {
        if (received > kMostRelaydAnswerBytes) {
            reply.setProperty(kCutOff, true);
            reply.abort();
        }
    });
}

bool relaydAnswerCutOff(const QNetworkReply& reply) {
    return reply.property(kCutOff).toBool();
}

}  // namespace relay::port
