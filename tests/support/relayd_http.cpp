/*
 * Sends a request to relayd and reduces the reply to a plain value: request() passes its reply to
 * finished(), which waits, reads and releases it.
 */
#include "support/relayd_http.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSignalSpy>

#include "support/relayd_process.h"

namespace relay::testing {

HttpReply finished(QNetworkReply* reply) {
    // A reply that has already finished does not signal again, and waiting for it would use up the
    // whole bound.
    if (!reply->isFinished()) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(RelaydProcess::kWait);
    }
    HttpReply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = QJsonDocument::fromJson(reply->readAll()).object();
    answer.error = reply->error();
    reply->deleteLater();
    return answer;
}

HttpReply request(const RelaydProcess& relayd, const QByteArray& method, const QString& path,
                  const QByteArray& body) {
    // Must outlive finished(): the reply is its child and would be destroyed with it.
    QNetworkAccessManager network;
    const QNetworkRequest request(relayd.url(path));
    const bool carriesLength = method == "POST" || !body.isEmpty();
    return finished(carriesLength ? network.sendCustomRequest(request, method, body)
                                  : network.sendCustomRequest(request, method));
}

}  // namespace relay::testing
