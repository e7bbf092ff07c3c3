// relayctl on a board that relayd serves (--server, --board): relayd and relayctl are the
// programs themselves, the board is played by the test on a pseudo-terminal. The commands
// reach the board byte for byte through relayd's queue and show in its log beside another
// client's; states are read back from relayd's answers into the port's table and JSON
// document; a board relayd does not serve, an action its API has no call for, a refused
// token and relayd not running each end with their message and status, nothing sent. An
// answer no relayd gives, from a stand-in (support/fake_relayd.h), fails the call.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <set>

#include "support/answering_board.h"
#include "support/fake_relayd.h"
#include "support/network_addresses.h"
#include "support/program_run.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using namespace std::chrono_literals;
using relay::testing::answerAsABoardWith;
using relay::testing::freePort;

namespace {

// Relay 7's state query is answered "ERRO": a reply that is no reading.
const std::set<int> kUnread{7};

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check
const QByteArray kToken = "t0ken-of-the-test";

using relay::testing::RelaydProcess;

// relayd on one board "b", on a free port on 127.0.0.1, with a token when asked.
class Relayd : public RelaydProcess {
public:
    Relayd(const QTemporaryDir& dir, const QString& boardPath, bool withToken = false,
           const QByteArray& boardLines = {})
        : RelaydProcess(dir), tokenPath_(dir.filePath("relayd.token")) {
        QByteArray server;
        if (withToken) {
            writeTokenFile(tokenPath_, kToken);
            server = "token_file = " + tokenPath_.toUtf8() + "\n";
        }
        // Without read-back, the board hears only what relayctl and the other clients send.
        writeConfig(loopbackServer(server) +
                    boardSection("b", boardPath, "read_back = false\n" + boardLines));
    }

    QString tokenPath() const { return tokenPath_; }

    // A request of another client, as the page or a script makes it.
    QJsonObject call(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkAccessManager network;
        QNetworkRequest request(url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        finished.wait(kWait);
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

private:
    QString tokenPath_;
};

// One board behind one relayd, with or without a token, kept for every row of a table: a
// row checks what the board received after it began.
struct SharedBoard {
    QTemporaryDir dir;
    PtyBoard board;
    Relayd relayd;

    explicit SharedBoard(bool withToken) : relayd(dir, board.slavePath(), withToken) {
        answerAsABoardWith(board, {.unread = kUnread});
    }
};

using Run = relay::testing::ProgramRun;

Run relayctl(const QStringList& arguments) {
    return relay::testing::runProgram(qEnvironmentVariable("RELAYCTL"), arguments, 2 * kWait);
}

QStringList onBoard(const Relayd& relayd, const QStringList& actions) {
    return QStringList{"--server", relayd.address(), "--board", "b"} + actions;
}

// Whether a row of the table holds every one of `cells`, in order.
bool tableRow(const QByteArray& table, const QList<QByteArray>& cells) {
    for (const QByteArray& row : table.split('\n')) {
        qsizetype at = 0;
        for (const QByteArray& cell : cells) {
            at = at < 0 ? at : row.indexOf(cell, at);
        }
        if (at >= 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

class RelayctlServerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SharedBoard> plain_;
    std::unique_ptr<SharedBoard> guarded_;
    QTemporaryDir files_;

    // A token file of 5,000 bytes on one line: longer than any token relayd takes.
    QString longTokenFile() {
        const QString path = files_.filePath(QStringLiteral("long.token"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(QByteArray(5000, 'k') + "\n");
        }
        return path;
    }

    // The shared board (behind a token, or not), started by the first row that needs it;
    // null if it did not start.
    SharedBoard* sharedBoard(bool withToken) {
        std::unique_ptr<SharedBoard>& shared = withToken ? guarded_ : plain_;
        if (!shared) {
            shared = std::make_unique<SharedBoard>(withToken);
            if (!shared->relayd.start()) {
                shared.reset();
            }
        }
        return shared.get();
    }

private slots:
    void cleanupTestCase() {
        plain_.reset();
        guarded_.reset();
    }

    void eachActionReachesTheBoardByteForByte_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("on with a timing")
            << QStringList{"on", "2", "--ms", "500"} << QByteArray("3;2;L;500;\r");
        QTest::newRow("on, the timing 0 as at a port")
            << QStringList{"on", "3"} << QByteArray("3;3;L;0;\r");
        QTest::newRow("off") << QStringList{"off", "4"} << QByteArray("3;4;D;\r");
        QTest::newRow("all on") << QStringList{"on", "all"} << QByteArray("3;0;L;\r");
        QTest::newRow("all off") << QStringList{"off", "all"} << QByteArray("3;0;D;\r");
        QTest::newRow("power-up") << QStringList{"power-up", "off"} << QByteArray("1;1;3;\r");
        QTest::newRow("state of two relays only")
            << QStringList{"state", "2", "5"} << QByteArray("2;2;\r2;5;\r");
        QTest::newRow("several actions in order")
            << QStringList{"on", "1", "--ms", "20", "off", "1", "state", "1"}
            << QByteArray("3;1;L;20;\r3;1;D;\r2;1;\r");
    }

    void eachActionReachesTheBoardByteForByte() {
        QFETCH(QStringList, actions);
        QFETCH(QByteArray, bytes);
        SharedBoard* shared = sharedBoard(false);
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const Run run = relayctl(onBoard(shared->relayd, actions));
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(shared->board.received().mid(before), bytes);
        // Each command and its reply in the table, as at a port.
        for (const QByteArray& command : bytes.split('\r')) {
            if (!command.isEmpty() && !command.startsWith("2;")) {
                QVERIFY2(tableRow(run.out, {command + "\\r", "R:" + command}), run.out.constData());
            }
        }
    }

    void statesArePrintedFromRelaydsAnswers() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoardWith(board, {.on = {3}, .unread = kUnread});
        Relayd relayd(dir, board.slavePath());
        QVERIFY(relayd.start());

        const Run table = relayctl(onBoard(relayd, {"state", "3", "4"}));
        QCOMPARE(table.status, 0);
        QVERIFY2(tableRow(table.out, {"2;3;\\r", "S;1", "Relé 3: Ligado"}), table.out.constData());
        QVERIFY2(tableRow(table.out, {"2;4;\\r", "S;0", "Relé 4: Desligado"}),
                 table.out.constData());

        // Every relay, as "Estado" reads them; relay 7's "ERRO" is no reading (status 1).
        const Run json = relayctl(onBoard(relayd, {"--json", "state"}));
        QCOMPARE(json.status, 1);
        const QJsonObject document = QJsonDocument::fromJson(json.out).object();
        QCOMPARE(document["server"].toString(), relayd.address());
        QCOMPARE(document["board"].toString(), QStringLiteral("b"));
        QCOMPARE(document["port"].toString(), board.slavePath());
        QCOMPARE(document["answered"].toBool(), true);
        const QJsonObject action = document["actions"].toArray()[0].toObject();
        const QJsonArray exchanges = action["exchanges"].toArray();
        const QJsonArray states = action["states"].toArray();
        QCOMPARE(exchanges.size(), 7);
        QCOMPARE(states.size(), 7);
        for (int relay = 1; relay <= 7; ++relay) {
            const QJsonObject exchange = exchanges[relay - 1].toObject();
            QCOMPARE(exchange["command"]["hex"].toString(),
                     QString::fromLatin1(QStringLiteral("2;%1;\r").arg(relay).toLatin1().toHex()));
            QVERIFY(exchange["framedAfterMs"].toDouble() > 0);
            const QJsonValue on = states[relay - 1]["on"];
            QCOMPARE(on.isNull(), relay == 7);
            QCOMPARE(on.toBool(), relay == 3);
        }
        QCOMPARE(states[6]["reply"]["hex"].toString(), QStringLiteral("4552524f"));
    }

    // With relayd's read-back on, a switch's answer also holds the reading relayd took after
    // the board's "OK". Every command relayctl sent was answered: the call succeeded.
    void aSwitchThatRelaydReadsBackIsAnswered() {
        QTemporaryDir dir;
        PtyBoard board;
        relay::testing::answerAsAKeepingBoard(board);
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(RelaydProcess::loopbackServer() +
                                   RelaydProcess::boardSection("b", board.slavePath())));
        QVERIFY(relayd.start());

        const Run run = relayctl(
            QStringList{"--server", relayd.address(), "--board", "b", "--json", "on", "2"});
        const QJsonObject document = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(document["answered"].toBool(), true);
        const QJsonArray exchanges = document["actions"][0]["exchanges"].toArray();
        QCOMPARE(exchanges.size(), 2);
        QCOMPARE(exchanges[1]["command"]["hex"].toString(),
                 QString::fromLatin1(QByteArray("2;2;\r").toHex()));
        QCOMPARE(run.status, 0);
    }

    // A relay that relayd's file names is named in the table beside its number, and in the
    // JSON document's states; the others are as at a port.
    void namedRelaysAreNamedInTheTable() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoardWith(board, {.on = {3}, .unread = kUnread});
        Relayd relayd(dir, board.slavePath(), false, "relay3 = Bomba d'água\n");
        QVERIFY(relayd.start());

        const Run table = relayctl(onBoard(relayd, {"state", "3", "4"}));
        QCOMPARE(table.status, 0);
        QVERIFY2(tableRow(table.out, {"2;3;\\r", "S;1", "Relé 3 (Bomba d'água): Ligado"}),
                 table.out.constData());
        QVERIFY2(tableRow(table.out, {"2;4;\\r", "S;0", "Relé 4: Desligado"}),
                 table.out.constData());

        const Run json = relayctl(onBoard(relayd, {"--json", "state", "3", "4"}));
        const QJsonArray states =
            QJsonDocument::fromJson(json.out).object()["actions"][0]["states"].toArray();
        QCOMPARE(states.size(), 2);
        QCOMPARE(states[0]["name"].toString(), QStringLiteral("Bomba d'água"));
        QVERIFY(!states[1].toObject().contains("name"));
    }

    // relayctl is one seat among others: its commands take their place in the board's
    // queue, and relayd's log shows them with another client's, in the order they came.
    void theLogShowsRelayctlsCommandsBesideAnotherClients() {
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoardWith(board, {.unread = kUnread});
        Relayd relayd(dir, board.slavePath());
        QVERIFY(relayd.start());

        QCOMPARE(relayctl(onBoard(relayd, {"on", "1"})).status, 0);
        QCOMPARE(relayd.call("POST", "/api/boards/b/relays/5/off")["exchanges"].toArray().size(),
                 1);
        QCOMPARE(relayctl(onBoard(relayd, {"off", "1"})).status, 0);

        QStringList sent;
        QStringList seats;
        for (const QJsonValue& line : relayd.call("GET", "/api/boards/b/log")["lines"].toArray()) {
            const QString text = line["line"].toString();
            if (text.contains("3;") && !text.contains("R:")) {
                sent << text;
                seats << line["seat"].toString();
            }
        }
        QCOMPARE(sent.size(), 3);
        QVERIFY(sent[0].contains("3;1;L;0;\\r"));
        QVERIFY(sent[1].contains("3;5;D;\\r"));
        QVERIFY(sent[2].contains("3;1;D;\\r"));
        // Each with its seat: relayctl names its own; the other client names none.
        QCOMPARE(seats, (QStringList{"relayctl", "api", "relayctl"}));
        QCOMPARE(board.commands(), (QList<QByteArray>{"3;1;L;0;\r", "3;5;D;\r", "3;1;D;\r"}));
    }

    void refusalsSendNothing_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("a board relayd does not serve")
            << QStringList{"--board", "nada", "on", "1"} << 2
            << QStringLiteral("a placa \"nada\" não existe");
        QTest::newRow("send has no API call")
            << QStringList{"--board", "b", "on", "1", "send", "x"} << 2
            << QStringLiteral("a API do relayd não envia linhas livres");
        QTest::newRow("a timing that is no whole number")
            << QStringList{"--board", "b", "on", "1", "--ms", "0500"} << 2
            << QStringLiteral("número inteiro de 0 a 3600000");
        QTest::newRow("the port's settings are relayd's")
            << QStringList{"--board", "b", "--rate", "19200", "on", "1"} << 2
            << QStringLiteral("--rate: com --server");
        // Dot segments would be normalised out of the request's path, reaching another one.
        QTest::newRow("the board named \"..\"")
            << QStringList{"--board", "..", "off", "1"} << 2
            << QStringLiteral("--board: \"..\" não é um nome de placa");
        QTest::newRow("the board named \".\"")
            << QStringList{"--board=.", "on", "1"} << 2
            << QStringLiteral("--board: \".\" não é um nome de placa");
        QTest::newRow("no board named")
            << QStringList{"on", "1"} << 2 << QStringLiteral("falta a placa (--board NOME)");
        QTest::newRow("a token file that is not there")
            << QStringList{"--board", "b", "--token-file", "/nonexistent/token", "on", "1"} << 2
            << QStringLiteral("--token-file: o arquivo");
        QTest::newRow("a token longer than relayd takes")
            << QStringList{"--board", "b", "--token-file", longTokenFile(), "on", "1"} << 2
            << QStringLiteral("passa de 4096 bytes");
        QTest::newRow("no token for a relayd that wants one")
            << QStringList{"--board", "b", "--with-token", "on", "1"} << 3
            << QStringLiteral("falta o token certo");
    }

    // A command that goes out after the refusal is then the only thing the board received:
    // had the refused action sent anything, it would have come first in the board's queue.
    void refusalsSendNothing() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const bool withToken = arguments.removeAll("--with-token") > 0;
        SharedBoard* shared = sharedBoard(withToken);
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const Run run = relayctl(QStringList{"--server", shared->relayd.address()} + arguments);
        QCOMPARE(run.status, status);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        const QStringList token{"--token-file", shared->relayd.tokenPath()};
        const Run after = relayctl(
            onBoard(shared->relayd, (withToken ? token : QStringList{}) + QStringList{"off", "6"}));
        QVERIFY2(after.status == 0, after.err.constData());
        QCOMPARE(shared->board.received().mid(before), QByteArray("3;6;D;\r"));
    }

    void theTokenFromItsFileIsAccepted() {
        SharedBoard* shared = sharedBoard(true);
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const Run run = relayctl(
            onBoard(shared->relayd, {"--token-file", shared->relayd.tokenPath(), "off", "2"}));
        QVERIFY2(run.status == 0, run.err.constData());
        QCOMPARE(shared->board.received().mid(before), QByteArray("3;2;D;\r"));
    }

    // relayd's answer is outside input: one that lists more exchanges than the relays a
    // state asked for (another version of relayd, or not relayd) fails the call with the
    // line's status instead of being read past those relays.
    void anAnswerWithMoreExchangesThanRelaysAskedFailsTheCall_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("message");
        QTest::newRow("one relay asked")
            << QStringList{"state", "2"}
            << "\"state 2\" com 8 trocas, mais que os relés pedidos (1)";
        QTest::newRow("two relays, a call each")
            << QStringList{"--json", "state", "2", "5"}
            << "\"state 2 5\" com 8 trocas, mais que os relés pedidos (2)";
        QTest::newRow("all seven in one call")
            << QStringList{"state"} << "\"state\" com 8 trocas, mais que os relés pedidos (7)";
    }

    void anAnswerWithMoreExchangesThanRelaysAskedFailsTheCall() {
        QFETCH(QStringList, actions);
        QFETCH(QString, message);
        relay::testing::FakeRelayd fake(
            {{"name", "b"}, {"port", "/dev/ttyUSB0"}, {"relays", QJsonArray{}}},
            relay::testing::FakeRelayd::Misbehaviour::TooManyExchanges);
        // The stand-in answers from this thread's event loop, which runs while relayctl does.
        QProcess process;
        QVERIFY(relay::testing::startProgram(
            process, qEnvironmentVariable("RELAYCTL"),
            QStringList{"--server", fake.address(), "--board", "b"} + actions));
        QSignalSpy ended(&process, &QProcess::finished);
        QVERIFY(ended.wait(2 * kWait));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 3);
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
        if (actions.contains("--json")) {
            const QJsonObject document =
                QJsonDocument::fromJson(process.readAllStandardOutput()).object();
            QVERIFY(document["error"].toString().contains(message));
            QVERIFY(document["actions"][0]["exchanges"].toArray().isEmpty());
        }
    }

    void relaydNotRunningIsTheLinesFailure() {
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        const Run table = relayctl({"--server", address, "--board", "b", "on", "1"});
        QCOMPARE(table.status, 3);
        QVERIFY2(QString::fromUtf8(table.err).contains("não foi possível falar com o relayd"),
                 table.err.constData());
        QVERIFY(table.out.isEmpty());

        const Run json = relayctl({"--server", address, "--board", "b", "--json", "state"});
        QCOMPARE(json.status, 3);
        const QJsonObject document = QJsonDocument::fromJson(json.out).object();
        QVERIFY(document["error"].toString().contains(address));
        QCOMPARE(document["answered"].toBool(), false);
        QVERIFY(document["actions"].toArray().isEmpty());
    }
};

QTEST_GUILESS_MAIN(RelayctlServerTest)
#include "relayctl_server_test.moc"
