// relayd under the limits a service runs with: a limit of open files that has no room for
// every board of the file (those that fit are served, the others are down with a reason that
// names the limit, and a reload that frees room serves them), a soft limit below the hard
// one (raised), and threads the system will not start (the boards need none: all are served).

#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "platform/system_seams.h"
#include "support/process_status.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::openDescriptors;
using relay::testing::RelaydProcess;
using relay::testing::request;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = RelaydProcess::kWait;  // a bound for a loaded machine, never a timing
// Few enough files for relayd that a handful of boards fill them, with the room it keeps
// for its clients; kManyBoards would take more than all of them, were every one started
// (or, with MQTT, were every one given its broker link).
constexpr quint64 kFewFiles = 400;
constexpr int kManyBoards = 160;
// A thread's stack as large as the whole address space: no thread can be started.
constexpr quint64 kNoThreadStack = quint64{1} << 47;

QJsonArray listing(const RelaydProcess& relayd) {
    return request(relayd, "GET", "/api/boards").json["boards"].toArray();
}

// Boards on pseudo-terminals that answer every command with "OK", in a file as b0, b1...
struct Boards {
    std::vector<std::unique_ptr<PtyBoard>> boards;

    explicit Boards(int count) {
        for (int i = 0; i < count; ++i) {
            boards.push_back(std::make_unique<PtyBoard>());
            boards.back()->answerWith([](const QByteArray&) { return Answer{{5ms, "OK"}}; });
        }
    }
    // The file with boards first..last-1, and `more` groups before them.
    QByteArray config(int first, int last, const QByteArray& more = {}) const {
        QByteArray text = RelaydProcess::loopbackServer() + more;
        for (int i = first; i < last; ++i) {
            text += RelaydProcess::boardSection(QStringLiteral("b%1").arg(i),
                                                boards[static_cast<size_t>(i)]->slavePath(),
                                                "read_back = false\n") +
                    "\n";
        }
        return text;
    }
};

// Waits until every board of the listing is either open or down for a reason that names
// `limit`; those open, by name.
QStringList servedOnceSettled(const RelaydProcess& relayd, const QString& limit) {
    QStringList open;
    const QDeadlineTimer deadline(kWait);
    while (!deadline.hasExpired()) {
        open.clear();
        bool settled = true;
        for (const QJsonValue& board : listing(relayd)) {
            if (board["open"].toBool()) {
                open.append(board["name"].toString());
            } else if (!board["failure"].toString().contains(limit)) {
                settled = false;
            }
        }
        if (settled) {
            return open;
        }
        QTest::qWait(20);
    }
    qWarning("the boards did not settle: %s",
             QJsonDocument(listing(relayd)).toJson(QJsonDocument::Compact).constData());
    return {};
}

// The portable path of the limit's seam knows no limit, so relayd counts nothing against it.
bool limitKnown() {
    return relay::platform::kPosixCalls;
}

}  // namespace

class RelaydLimitsTest : public QObject {
    Q_OBJECT

private slots:
    // More boards than the limit of open files has room for: --check-config warns of it;
    // relayd starts, says the limit, serves the first boards of the file (each one takes
    // its command) and reports the rest down with the limit as the reason, within its
    // limit all the while; a reload that names as many boards as were served, all of them
    // left out before, serves them. With MQTT each board served has its broker link too (no
    // broker listens: a link holds its descriptors all the same), and a board left out has
    // none.
    void boardsPastTheFileLimitAreDownWithTheLimitAsReason_data() {
        QTest::addColumn<QByteArray>("mqtt");
        QTest::newRow("boards alone") << QByteArray();
        QTest::newRow("boards with MQTT") << QByteArray("[mqtt]\nhost = 127.0.0.1\nport = 1\n\n");
    }
    void boardsPastTheFileLimitAreDownWithTheLimitAsReason() {
        QFETCH(QByteArray, mqtt);
        if (!limitKnown()) {
            QSKIP("this build takes the portable path, which knows no limit of open files");
        }
        QTemporaryDir dir;
        const Boards boards(kManyBoards);
        RelaydProcess relayd(dir);
        relayd.limitChild(RLIMIT_NOFILE, kFewFiles, kFewFiles);
        QVERIFY(relayd.writeConfig(boards.config(0, kManyBoards, mqtt)));

        QProcess check;
        check.setChildProcessModifier([] {
            const rlimit few{kFewFiles, kFewFiles};
            setrlimit(RLIMIT_NOFILE, &few);
        });
        check.start(
            qEnvironmentVariable("RELAYD"),
            {QStringLiteral("--check-config"), QStringLiteral("--config"), relayd.configPath()});
        QVERIFY(check.waitForFinished(kWait));
        const QByteArray checked = check.readAllStandardError();
        if (checked.contains("sem MQTT")) {
            QSKIP("this relayd is built without MQTT");
        }
        QCOMPARE(check.exitCode(), 0);
        QVERIFY2(checked.contains("aviso: o limite de 400 arquivos"),
                 "--check-config did not warn of the boards past the limit");

        QVERIFY(relayd.start());
        QVERIFY(relayd.waitToSay("o limite de 400 arquivos abertos"));
        const QString limit = QStringLiteral("limite de 400 arquivos");
        const QStringList served = servedOnceSettled(relayd, limit);
        QVERIFY(!served.isEmpty());
        QVERIFY2(served.size() < kManyBoards / 2, "too many boards served under a small limit");
        for (qsizetype i = 0; i < served.size(); ++i) {
            QCOMPARE(served[i], QStringLiteral("b%1").arg(i));  // the first ones of the file
            QCOMPARE(request(relayd, "POST", "/api/boards/" + served[i] + "/relays/1/off").status,
                     200);
            QCOMPARE(boards.boards[static_cast<size_t>(i)]->received(), QByteArray("3;1;D;\r"));
        }
        const QString last = QStringLiteral("b%1").arg(kManyBoards - 1);
        const relay::testing::HttpReply refused =
            request(relayd, "POST", "/api/boards/" + last + "/relays/1/off");
        QCOMPARE(refused.status, 503);
        QVERIFY(refused.json["error"].toString().contains(limit));
        QVERIFY(boards.boards.back()->received().isEmpty());
        QVERIFY(openDescriptors(relayd.pid()) < static_cast<int>(kFewFiles));

        const int left = kManyBoards - static_cast<int>(served.size());
        QVERIFY(relayd.writeConfig(boards.config(left, kManyBoards, mqtt)));
        relayd.signal(SIGHUP);
        QVERIFY(relayd.waitToSay("configuração lida de novo"));
        QCOMPARE(servedOnceSettled(relayd, limit).size(), served.size());
        QCOMPARE(request(relayd, "POST", "/api/boards/" + last + "/relays/1/off").status, 200);
        QCOMPARE(boards.boards.back()->received(), QByteArray("3;1;D;\r"));
    }

    // A soft limit below the hard one is raised: the boards that the soft one had no room
    // for are all served.
    void theSoftLimitIsRaisedToTheHardOne() {
        if (!limitKnown()) {
            QSKIP("this build takes the portable path, which knows no limit of open files");
        }
        QTemporaryDir dir;
        const Boards boards(10);
        RelaydProcess relayd(dir);
        relayd.limitChild(RLIMIT_NOFILE, kFewFiles, 4096);
        QVERIFY(relayd.writeConfig(boards.config(0, 10)));
        QVERIFY(relayd.start());
        QCOMPARE(servedOnceSettled(relayd, QStringLiteral("limite")).size(), 10);
        QVERIFY(!relayd.said().contains("limite"));
    }

    // The boards need no thread of their own: with no thread to be had, relayd serves every
    // board of the file, a command reaches its board alone, and SIGTERM ends relayd as usual.
    void boardsNeedNoThreadOfTheirOwn() {
        QTemporaryDir dir;
        const Boards boards(2);
        RelaydProcess relayd(dir);
        relayd.limitChild(RLIMIT_STACK, kNoThreadStack, RLIM_INFINITY);
        QVERIFY(relayd.writeConfig(boards.config(0, 2)));
        QVERIFY(relayd.start());
        QCOMPARE(servedOnceSettled(relayd, QStringLiteral("limite")).size(), 2);
        const relay::testing::HttpReply done =
            request(relayd, "POST", "/api/boards/b1/relays/2/on");
        QCOMPARE(done.status, 200);
        QCOMPARE(boards.boards[1]->commands(), QList<QByteArray>{"3;2;L;0;\r"});
        relayd.signal(SIGTERM);
        QCOMPARE(relayd.waitForEnd(), 0);
        QVERIFY(boards.boards[0]->received().isEmpty());
    }
};

QTEST_GUILESS_MAIN(RelaydLimitsTest)
#include "relayd_limits_test.moc"
