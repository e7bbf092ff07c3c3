// relayd serving several boards at once, all on its one event loop: a board that keeps its
// reply going holds up no other board, nor does a network board whose opening waits, which a
// reload can still take away. Boards are played on pseudo-terminals; clients reach relayd
// through its HTTP API.

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/clock.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::RelaydProcess;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = RelaydProcess::kWait;  // a bound for a loaded machine, never a timing

// A reply of `bytes` dots, one every 25 ms: each gap well inside the silence that ends a
// reply, so the board's exchange stays open for as long as it dribbles.
Answer dribble(int bytes) {
    Answer answer;
    for (int i = 0; i < bytes; ++i) {
        answer.append({25ms, "."});
    }
    return answer;
}

QNetworkReply* post(QNetworkAccessManager& network, const RelaydProcess& relayd,
                    const QString& path) {
    QNetworkRequest request(relayd.url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return network.post(request, QByteArray());
}

}  // namespace

class RelaydBoardsTest : public QObject {
    Q_OBJECT

private slots:
    void oneBoardsWaitNeverHoldsAnothers_data() {
        QTest::addColumn<int>("slowBytes");
        QTest::addColumn<bool>("quickFirst");
        // The slow board's reply: 36 dots, about 900 ms; 250, about 6 s, near the longest
        // reply there is, still coming in when the test ends. The quick one's: 4 dots.
        QTest::newRow("a command to the quick board while the slow one answers late")
            << 36 << false;
        QTest::newRow("the slow board's answer begins while the quick one's comes") << 36 << true;
        QTest::newRow("a command to the quick board while the slow one never ends") << 250 << false;
    }

    // Two boards, one slow to answer: the quick board's answer reaches its client before
    // the slow board has sent its last byte and while the slow board's client still waits,
    // whichever command went out first. The slow one's answer then comes whole.
    void oneBoardsWaitNeverHoldsAnothers() {
        QFETCH(int, slowBytes);
        QFETCH(bool, quickFirst);
        QTemporaryDir dir;
        PtyBoard slow;
        PtyBoard quick;
        slow.answerWith([slowBytes](const QByteArray&) { return dribble(slowBytes); });
        quick.answerWith([](const QByteArray&) { return dribble(4); });
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(
            RelaydProcess::loopbackServer() +
            RelaydProcess::boardSection(QStringLiteral("lenta"), slow.slavePath(),
                                        "read_back = false\n") +
            "\n" +
            RelaydProcess::boardSection(QStringLiteral("rapida"), quick.slavePath(),
                                        "read_back = false\n")));
        QVERIFY(relayd.start());
        for (const char* board : {"/api/boards/lenta", "/api/boards/rapida"}) {
            QTRY_VERIFY_WITH_TIMEOUT(
                relay::testing::request(relayd, "GET", board).json["open"].toBool(), kWait);
        }

        // Each command is sent once the one before has reached its board.
        QNetworkAccessManager network;
        const auto sendTo = [&](PtyBoard& board, const char* path) {
            QNetworkReply* reply = post(network, relayd, QString::fromLatin1(path));
            if (!QTest::qWaitFor([&board] { return !board.commands().isEmpty(); }, kWait)) {
                qWarning("%s: the command did not reach the board", path);
            }
            return reply;
        };
        QNetworkReply* quickReply = nullptr;
        if (quickFirst) {
            quickReply = sendTo(quick, "/api/boards/rapida/relays/2/on");
        }
        QNetworkReply* slowReply = sendTo(slow, "/api/boards/lenta/relays/1/on");
        if (!quickFirst) {
            quickReply = sendTo(quick, "/api/boards/rapida/relays/2/on");
        }
        bool slowDoneFirst = slowReply->isFinished();
        qint64 quickDoneNs = 0;
        connect(quickReply, &QNetworkReply::finished, this, [&] {
            quickDoneNs = relay::pty::monotonicNs();
            slowDoneFirst = slowDoneFirst || slowReply->isFinished();
        });
        const relay::testing::HttpReply quickAnswer = relay::testing::finished(quickReply);
        QCOMPARE(quickAnswer.status, 200);
        QCOMPARE(quickAnswer.json["exchanges"].toArray().at(0)["reply"].toString(),
                 QStringLiteral("...."));
        QVERIFY2(!slowDoneFirst, "the quick board's answer waited for the slow board's");
        if (slowBytes > 36) {
            QVERIFY(slow.piecesSentNs().size() < slowBytes);  // the slow reply still comes
            return;
        }
        const relay::testing::HttpReply slowAnswer = relay::testing::finished(slowReply);
        QCOMPARE(slowAnswer.status, 200);
        QCOMPARE(slowAnswer.json["exchanges"].toArray().at(0)["reply"].toString(),
                 QString(slowBytes, u'.'));
        QVERIFY2(quickDoneNs < slow.lastPieceSentNs(),
                 "the quick board was answered after the slow board had finished");
    }

    // A network board whose server never answers the port's negotiation: its opening waits
    // in a loop nested inside the port, for up to the opening's limit. Meanwhile another
    // board answers, and a reload that takes the waiting board out of the file lets it go
    // once its opening has returned; relayd goes on serving and ends as usual.
    void aNetworkOpeningThatWaitsHoldsNoBoardAndCanBeRetired() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QTemporaryDir dir;
        PtyBoard quick;
        quick.answerWith([](const QByteArray&) { return Answer{{5ms, "OK\r"}}; });
        const QByteArray quickBoard = RelaydProcess::boardSection(
            QStringLiteral("rapida"), quick.slavePath(), "read_back = false\n");
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(
            RelaydProcess::loopbackServer() + quickBoard + "\n" +
            RelaydProcess::boardSection(
                QStringLiteral("rede"),
                QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort()),
                "read_back = false\n")));
        QVERIFY(relayd.start());
        QVERIFY(silent.waitForNewConnection(kWait));
        std::unique_ptr<QTcpSocket> held(silent.nextPendingConnection());
        bool letGo = false;
        connect(held.get(), &QTcpSocket::disconnected, this, [&letGo] { letGo = true; });

        QTRY_VERIFY_WITH_TIMEOUT(
            relay::testing::request(relayd, "GET", "/api/boards/rapida").json["open"].toBool(),
            kWait);
        const relay::testing::HttpReply answered =
            relay::testing::request(relayd, "POST", "/api/boards/rapida/relays/3/on");
        QCOMPARE(answered.status, 200);
        QVERIFY2(!letGo, "the quick board was answered only once the opening had ended");

        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() + quickBoard));
        relayd.signal(SIGHUP);
        QVERIFY(relayd.waitToSay("configuração lida de novo"));
        QTRY_VERIFY_WITH_TIMEOUT(letGo, kWait);
        const QJsonArray listed =
            relay::testing::request(relayd, "GET", "/api/boards").json["boards"].toArray();
        QCOMPARE(listed.size(), 1);
        QCOMPARE(relay::testing::request(relayd, "POST", "/api/boards/rapida/relays/3/off").status,
                 200);
        relayd.signal(SIGTERM);
        QCOMPARE(relayd.waitForEnd(), 0);
    }
};

QTEST_GUILESS_MAIN(RelaydBoardsTest)
#include "relayd_boards_test.moc"
