#include "cli/server_session.h"

#include "cli/call_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <functional>
#include <optional>

#include "link/traffic_text.h"
#include "link/transaction_clock.h"
#include "platform/termination_signals.h"
#include "port/relayd_relays.h"
#include "port/relayd_request.h"

namespace relay::cli {
namespace {

constexpr int kUsageStatus = 2;

// relayd's answer to one request; status 0 when no HTTP answer came.
struct Answer {
    int status = 0;
    QJsonObject json;
    QString networkError;
};

// The call's requests go one after the other, each sent once the answer before it is in; no
// wait nests: every answer comes back through the top-level loop.
class ServerSession : public CallSession {
public:
    ServerSession(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
                  const QByteArray& token, OnDone onDone)
        : CallSession(terminationSignals, std::move(onDone)),
          invocation_(invocation),
          token_(token) {
        port::setUpRelaydNetwork(network_);
    }

    void start() {
        outcome_.device = invocation_.server.toString() + QStringLiteral(" ") + invocation_.board;
        for (const Action& action : invocation_.actions) {
            outcome_.commandCount += action.commands.size();
        }
        if (stopped()) {
            finish();
            return;
        }
        request("GET", boardUrl({}), {}, [this](const Answer& answer) {
            if (!answered(answer)) {
                finish();
                return;
            }
            outcome_.device = answer.json.value(QStringLiteral("port")).toString();
            keepRelayNames(answer.json.value(QStringLiteral("relays")).toArray());
            postNext(0, 0);
        });
    }

private:
    QUrl boardUrl(const QString& rest) const {
        QUrl url = invocation_.server;
        url.setPath(QStringLiteral("/api/boards/") + invocation_.board + rest);
        return url;
    }

    void fail(const QString& message, int status = 3) {
        if (outcome_.failure.isEmpty()) {
            outcome_.failure =
                QStringLiteral("relayd em %1: %2").arg(invocation_.server.toString(), message);
            outcome_.failureStatus = status;
        }
    }

    // Sends the request; `then` gets its answer, or its bound's or a termination signal's end.
    void request(const QByteArray& method, const QUrl& url, const QJsonObject& body,
                 std::function<void(const Answer&)> then) {
        QNetworkRequest request = port::relaydRequest(url, "relayctl", token_);
        request.setTransferTimeout(static_cast<int>(kServerWait.count()));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        const QByteArray bytes =
            method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
        QNetworkReply* reply = network_.sendCustomRequest(request, method, bytes);
        port::boundRelaydAnswer(*reply);
        QObject::connect(&signals_, &platform::TerminationSignals::signalled, reply,
                         &QNetworkReply::abort);
        QObject::connect(reply, &QNetworkReply::finished, this, [reply, then = std::move(then)] {
            reply->deleteLater();
            then(answerOf(*reply));
        });
    }

    static Answer answerOf(QNetworkReply& reply) {
        Answer answer;
        if (port::relaydAnswerCutOff(reply)) {
            answer.networkError =
                QStringLiteral("respondeu mais de %1 MiB").arg(port::kMostRelaydAnswerBytes >> 20);
            return answer;
        }
        answer.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.json = QJsonDocument::fromJson(reply.read(port::kMostRelaydAnswerBytes)).object();
        if (answer.status == 0) {
            answer.networkError =
                reply.error() == QNetworkReply::OperationCanceledError
                    ? QStringLiteral("não respondeu em %1 s").arg(kServerWait.count() / 1000)
                    : reply.errorString();
        }
        return answer;
    }

    // False, with the call's failure, when relayd gave no good answer; a signal is no
    // failure.
    bool answered(const Answer& answer) {
        if (stopped()) {
            return false;
        }
        if (answer.status == 0) {
            fail(QStringLiteral("não foi possível falar com o relayd (%1); ele está em execução "
                                "nesse endereço?")
                     .arg(answer.networkError));
            return false;
        }
        // 502 and 504: every command went out, and a state reply was no reading (or none
        // came); the exchanges say what the board replied, judged here as at a port.
        if (answer.status == 200 || answer.status == 502 || answer.status == 504) {
            return true;
        }
        const QString error = answer.json.value(QStringLiteral("error")).toString();
        const bool mistake = answer.status == 404 || answer.status == 400;
        fail(error.isEmpty() ? QStringLiteral("resposta HTTP %1").arg(answer.status) : error,
             mistake ? kUsageStatus : 3);
        return false;
    }

    // The call `callIndex` of action `actionIndex`, then the rest in order.
    void postNext(qsizetype actionIndex, qsizetype callIndex) {
        if (actionIndex >= invocation_.actions.size() || stopped()) {
            finish();
            return;
        }
        const Action& action = invocation_.actions.at(actionIndex);
        if (callIndex == 0) {
            outcome_.actions.append(ActionRecord{&action, {}});
        }
        if (callIndex >= action.apiCalls.size()) {
            postNext(actionIndex + 1, 0);
            return;
        }
        const ApiCall& call = action.apiCalls.at(callIndex);
        const qint64 sentNs = link::nowNs();
        request("POST", boardUrl(u'/' + call.path), call.body,
                [this, actionIndex, callIndex, sentNs](const Answer& answer) {
                    if (!keepExchanges(answer, sentNs) || !answered(answer)) {
                        finish();
                        return;
                    }
                    postNext(actionIndex, callIndex + 1);
                });
    }

    // A relay that relayd's file names has "name" beside its number.
    void keepRelayNames(const QJsonArray& relays) {
        const port::RelaydRelays read = port::readRelays(relays);
        for (int relay = 1; relay <= link::kRelayCount; ++relay) {
            const QString& name = read[static_cast<size_t>(relay - 1)].name;
            if (!name.isEmpty()) {
                outcome_.relayNames.insert(relay, name);
            }
        }
    }

    // A 503 lists what did go out before the board was lost. A state's exchanges are read
    // against the relays it asked for, one each: an answer that lists more (another version
    // of relayd, or no relayd) fails the call rather than be read past them. A switch may
    // list more: relayd reads back what it switched.
    bool keepExchanges(const Answer& answer, qint64 sentNs) {
        ActionRecord& record = outcome_.actions.last();
        const QJsonArray exchanges = answer.json.value(QStringLiteral("exchanges")).toArray();
        const qsizetype asked = record.action->queriedRelays.size();
        if (asked > 0 && record.exchanges.size() + exchanges.size() > asked) {
            fail(QStringLiteral("respondeu a \"%1\" com %2 trocas, mais que os relés pedidos (%3)")
                     .arg(record.action->text)
                     .arg(record.exchanges.size() + exchanges.size())
                     .arg(asked));
            return false;
        }
        for (const QJsonValue& value : exchanges) {
            const QJsonObject exchange = value.toObject();
            const auto tookNs = static_cast<qint64>(exchange.value(u"tookMs").toDouble() * 1e6);
            record.exchanges.append({{link::bytesOfReadable(exchange.value(u"command").toString()),
                                      link::bytesOfReadable(exchange.value(u"reply").toString()),
                                      sentNs, sentNs + tookNs},
                                     true});
        }
        return true;
    }

    void finish() {
        stopped();
        handOver();
    }

    const Invocation& invocation_;
    QByteArray token_;
    QNetworkAccessManager network_;
};

}  // namespace

void startServerSession(const Invocation& invocation,
                        platform::TerminationSignals& terminationSignals, const QByteArray& token,
                        const std::function<void(const Outcome&)>& onDone, QObject* owner) {
    auto* session = new ServerSession(invocation, terminationSignals, token, onDone);
    session->setParent(owner);
    session->start();
}

}  // namespace relay::cli
