#pragma once
// A client's HTTP request to relayd, as a test makes it through QNetworkAccessManager: the
// status of the answer (0 when none came), its body as a JSON object, and the network error.
//
// finished() waits for a reply (bounded by RelaydProcess::kWait, a bound for a loaded
// machine, never a timing check), reads it and lets it go. request() sends one request on
// a manager of its own, with no header of the test's: a POST carries "Content-Length" (0
// without a body), as a form's would; a GET or HEAD without a body carries none.

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QString>

namespace relay::testing {

class RelaydProcess;

struct HttpReply {
    int status = 0;
    QJsonObject json;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

HttpReply finished(QNetworkReply* reply);
HttpReply request(const RelaydProcess& relayd, const QByteArray& method, const QString& path,
                  const QByteArray& body = {});

}  // namespace relay::testing
