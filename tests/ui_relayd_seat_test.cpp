// The operator window as a seat of relayd, against the program itself with a board played on
// a pseudo-terminal behind it: "Abrir" on "http://HOST:PORT/BOARD" joins the board, the
// buttons send through relayd, the log shows every seat's traffic with its seat, the state
// labels follow the states relayd reads whoever asked and a switch marks its relays until
// then, each failure of the opening is one Portuguese message, and losing relayd (its
// connection closed, or silent with the connection left open) is one message after which
// "Abrir" joins again.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTextDocument>
#include <QtTest>
#include <array>
#include <csignal>
#include <memory>

#include "link/command_set.h"
#include "port/system_reply_timer.h"
#include "support/answering_board.h"
#include "support/board_behind_relayd.h"
#include "support/fake_relayd.h"
#include "support/relayd_http.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"
#include "ui/Unit1.h"
#include "ui/relay_state_marks.h"
#include "ui/traffic_log.h"
#include "ui/traffic_log_view.h"

using relay::pty::Answer;
using relay::testing::RelaydProcess;
using namespace std::chrono_literals;
using relay::testing::answerAsAKeepingBoard;

namespace {

constexpr int kWait = RelaydProcess::kWait;  // a bound for a loaded machine, never a timing
const QByteArray kToken = "t0ken-da-janela";

// The board "placa", open, its relays not read yet, as the fake relayd serves it.
QJsonObject anOpenBoard() {
    return {{"name", "placa"}, {"port", "/dev/ttyUSB0"}, {"open", true}, {"relays", QJsonArray{}}};
}

relay::port::RelaydSeat::Limits pinging(std::chrono::milliseconds every,
                                        std::chrono::milliseconds silence) {
    relay::port::RelaydSeat::Limits limits;
    limits.ping = every;
    limits.silence = silence;
    return limits;
}

// relayd serving the board "placa" (relay 3 on) and, with `withToken`, asking for a token;
// `more`: other boards' groups.
struct Served : relay::testing::BoardBehindRelayd {
    // Once relayd has read the seven states on opening, one exchange after the other.
    bool start(bool withToken = false, const QByteArray& more = {}) {
        return serveBoard(withToken, {}, more) &&
               board.waitForCommands(7, std::chrono::milliseconds(kWait));
    }
    // Once "placa" is open, with no state read on opening nor after a switch: for what needs
    // no state, without the wait for the opening's reads.
    bool startUnread(bool withToken = false, const QByteArray& more = {}) {
        return serveBoard(withToken, "read_back = false\n", more) &&
               relayd.waitToSay("placa placa aberta");
    }
    bool serveBoard(bool withToken, const QByteArray& boardLines, const QByteArray& more) {
        answerAsAKeepingBoard(board, {3});
        QByteArray server;
        if (withToken) {
            const QString path = dir.filePath("token");
            if (!RelaydProcess::writeTokenFile(path, kToken)) {
                return false;
            }
            server = "token_file = " + path.toUtf8() + "\n";
        }
        return serve(RelaydProcess::loopbackServer(server) +
                     RelaydProcess::boardSection("placa", board.slavePath(), boardLines) + "\n" +
                     more);
    }
    QString boardUrl(const QString& board = QStringLiteral("placa")) const {
        return relayd.address() + u'/' + board;
    }
};

}  // namespace

class UiRelaydSeatTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        port_ = std::make_unique<relay::ui::TVaComm>();
        timer_ = std::make_unique<relay::port::SystemReplyTimer>();
        window_ = std::make_unique<relay::ui::TForm1>(*port_, *timer_);
        relay::ui::Form1 = window_.get();
        messages_.clear();
        window_->errorPresenter().replace([this](const QString& message) { messages_ << message; });
        window_->setTokenAsker([this] {
            ++asked_;
            return answerToAsking_;
        });
        asked_ = 0;
        answerToAsking_.clear();
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
    void cleanup() {
        relay::ui::Form1 = nullptr;
        window_.reset();
        timer_.reset();
        port_.reset();
        qunsetenv("RELAY_PANEL_TOKEN_FILE");
    }

    // Joined, the labels show what relayd had read (relay 3 on); a "Liga" goes through
    // relayd's queue to the board, the read-back's state event turns its label, and the log
    // shows the command with the window's seat and the time relayd logged it.
    void joinsTheBoardAndSwitches() {
        Served served;
        QVERIFY(served.start(
            false, RelaydProcess::boardSection("fechada", served.dir.filePath("no-device"))));
        join(served.boardUrl());
        QCOMPARE(window_->stateLabel(3)->text(), QStringLiteral("Ligado"));
        QCOMPARE(window_->stateLabel(2)->text(), QStringLiteral("Desligado"));
        // relayd known, its boards are listed in the box, after the ports.
        QTRY_VERIFY_WITH_TIMEOUT(window_->portNumberBox()->findText(served.boardUrl()) >= 26,
                                 kWait);
        QVERIFY(window_->portNumberBox()->findText(served.boardUrl("fechada")) >= 26);
        QCOMPARE(window_->portNumberBox()->currentText(), served.boardUrl());

        const qsizetype heard = served.board.commands().size();
        window_->timingBox(2)->setText(QStringLiteral("0"));
        window_->switchOnButton(2)->click();
        QVERIFY(!relay::ui::showsConfirmed(*window_->stateLabel(2)));
        QTRY_VERIFY_WITH_TIMEOUT(served.board.commands().size() > heard, kWait);
        QCOMPARE(served.board.commands().value(heard), relay::link::switchOnCommand(2, "0"));
        QTRY_COMPARE_WITH_TIMEOUT(window_->stateLabel(2)->text(), QStringLiteral("Ligado"), kWait);
        QVERIFY(relay::ui::showsConfirmed(*window_->stateLabel(2)));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds("[>] 3;2;L;0;\\r (janela)"), kWait);
        QVERIFY(messages_.isEmpty());

        // The line keeps the time relayd logged it, and its reply how long the board took.
        qint64 relaydTimeMs = 0;
        const auto relaydLog =
            relay::testing::request(served.relayd, "GET", "/api/boards/placa/log").json;
        for (const QJsonValue& line : relaydLog["lines"].toArray()) {
            if (line["line"].toString() == u"[>] 3;2;L;0;\\r") {
                relaydTimeMs = line["timeMs"].toInteger();
            }
        }
        QVERIFY(relaydTimeMs > 0);
        window_->trafficLog().flush();
        const relay::ui::TrafficLog& log = window_->trafficLog().log();
        bool found = false;
        for (qint64 number = log.droppedLines(); number < log.endLine(); ++number) {
            if (log.bytesOf(number) == QByteArrayView("[>] 3;2;L;0;\r (janela)")) {
                QCOMPARE(log.timesOf(number).loggedAtMs, relaydTimeMs);
                QVERIFY(log.timesOf(number + 1).replyTookMs != relay::ui::LoggedLine::kNoReply);
                found = true;
            }
        }
        QVERIFY(found);

        window_->closeButton()->click();
        QVERIFY(window_->openButton()->isEnabled());
        QVERIFY(!window_->throughRelayd());
    }

    // Another seat's command shows in the window's log with that seat, and the state relayd
    // reads after it turns the window's label at once.
    void anotherSeatsCommandShows() {
        Served served;
        QVERIFY(served.start());
        join(served.boardUrl());
        QNetworkAccessManager network;
        QNetworkRequest request(served.relayd.url("/api/boards/placa/relays/5/on"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        request.setRawHeader("X-Relay-Seat", "relayctl");
        QCOMPARE(relay::testing::finished(network.post(request, QByteArray())).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(window_->stateLabel(5)->text(), QStringLiteral("Ligado"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds("[>] 3;5;L;0;\\r (relayctl)"), kWait);
        QVERIFY(messages_.isEmpty());
    }

    // A switch through relayd marks the relays it commanded as a switch at a port does, from
    // the click: the caption as read, the tooltip saying what was commanded and when (and,
    // with a timing, when the board should switch the relay off), until relayd reads the
    // relay. Here relayd reads nothing after a switch, so the marks outlast its answer.
    void aSwitchMarksItsRelaysUntilRead_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("timing");  // in every timing box
        QTest::addColumn<QList<int>>("marked");
        QTest::addColumn<bool>("on");
        QTest::addColumn<qint64>("timingMs");
        const QList<int> all = {1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("Liga 2, timing 500") << "bt_L2"
                                            << " 500 " << QList<int>{2} << true << qint64(500);
        QTest::newRow("Liga 2, timing 0") << "bt_L2"
                                          << "0" << QList<int>{2} << true << qint64(0);
        QTest::newRow("Desliga 5") << "bt_D5"
                                   << "500" << QList<int>{5} << false << qint64(0);
        QTest::newRow("Liga all") << "Button2"
                                  << "500" << all << true << qint64(0);
        QTest::newRow("Desliga all") << "Button3"
                                     << "500" << all << false << qint64(0);
    }
    void aSwitchMarksItsRelaysUntilRead() {
        QFETCH(QString, button);
        QFETCH(QString, timing);
        QFETCH(QList<int>, marked);
        QFETCH(bool, on);
        QFETCH(qint64, timingMs);
        Served served;
        QVERIFY(served.startUnread());
        join(served.boardUrl());
        for (int relay = 1; relay <= 7; ++relay) {
            window_->timingBox(relay)->setText(timing);
        }
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        window_->findChild<QPushButton*>(button)->click();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QTRY_VERIFY_WITH_TIMEOUT(logHolds("[<] OK\\r"), kWait);

        QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(u'\n')));
        for (int relay = 1; relay <= 7; ++relay) {
            const QLabel& label = *window_->stateLabel(relay);
            QCOMPARE(relay::ui::showsConfirmed(label), !marked.contains(relay));
            if (marked.contains(relay)) {
                QVERIFY2(isCommandedTip(label.toolTip(), {on, marked.size() == 7, 0, timingMs},
                                        before, after),
                         qPrintable(label.toolTip()));
            }
        }
    }

    // relayd takes a timing only as a whole number of ms: any other text is refused in the
    // window with one message, and nothing goes out (the next command is the next the board
    // hears) nor is marked.
    void aTimingThatIsNoNumberSendsNothing() {
        Served served;
        QVERIFY(served.startUnread());
        join(served.boardUrl());
        const qsizetype heard = served.board.commands().size();
        window_->timingBox(1)->setText(QStringLiteral("meio segundo"));
        window_->switchOnButton(1)->click();
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_[0].contains(u"temporização do relé 1"), qPrintable(messages_[0]));
        QVERIFY(relay::ui::showsConfirmed(*window_->stateLabel(1)));
        window_->switchOffButton(2)->click();
        QTRY_VERIFY_WITH_TIMEOUT(served.board.commands().size() > heard, kWait);
        QCOMPARE(served.board.commands().value(heard), relay::link::switchOffCommand(2));
    }

    // A relay that the board's file names has its name as the tooltip of its row's caption,
    // taken as text even when it looks like markup; the caption stays "Relé N", and a relay
    // with no name has no tooltip.
    void aRelaysNameIsItsRowsTooltip() {
        QJsonArray relays;
        for (int relay = 1; relay <= 7; ++relay) {
            QJsonObject json{{"relay", relay}, {"on", relay == 1}, {"readFailed", false}};
            if (relay == 1) {
                json.insert("name", QStringLiteral("Bomba d'água"));
            }
            if (relay == 2) {
                json.insert("name", QStringLiteral("<b>Luz</b> & sirene"));
            }
            relays.append(json);
        }
        relay::testing::FakeRelayd relayd(
            {{"name", "placa"}, {"port", "/dev/ttyUSB0"}, {"open", true}, {"relays", relays}});
        join(relayd.boardUrl());
        const auto caption = [this](int relay) {
            for (QLabel* label : window_->relayGroup()->findChildren<QLabel*>()) {
                if (label->text() == QStringLiteral("Relé %1").arg(relay)) {
                    return label;
                }
            }
            return static_cast<QLabel*>(nullptr);
        };
        for (int relay = 1; relay <= 7; ++relay) {
            QVERIFY(caption(relay) != nullptr);
        }
        QTextDocument shown;
        shown.setHtml(caption(1)->toolTip());
        QCOMPARE(shown.toPlainText(), QStringLiteral("Bomba d'água"));
        shown.setHtml(caption(2)->toolTip());
        QCOMPARE(shown.toPlainText(), QStringLiteral("<b>Luz</b> & sirene"));
        QCOMPARE(caption(3)->toolTip(), QString());
        QCOMPARE(window_->stateLabel(1)->text(), QStringLiteral("Ligado"));
    }

    // A SIGHUP that only renames relays keeps the board open: the joined window takes the
    // new names from relayd's event.
    void aRenamedRelayIsRenamedInTheJoinedWindow() {
        Served served;
        QVERIFY(served.startUnread());
        join(served.boardUrl());
        QCOMPARE(relayTooltip(2), QString());

        QVERIFY(served.relayd.writeConfig(
            RelaydProcess::loopbackServer() +
            RelaydProcess::boardSection("placa", served.board.slavePath(),
                                        "read_back = false\nrelay2 = Portão\n") +
            "\n"));
        served.relayd.signal(SIGHUP);
        QTRY_COMPARE_WITH_TIMEOUT(relayTooltip(2), QStringLiteral("Portão"), kWait);
        QVERIFY(window_->closeButton()->isEnabled());
        QCOMPARE(messages_, QStringList());
    }

    // Each way the joining can fail is one message, in Portuguese, and "Abrir" stays there
    // to try again.
    void eachFailureIsOneMessage_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("relayd not answering") << "nothing"
                                              << "não respondeu";
        QTest::newRow("an unknown board") << "unknown"
                                          << "não serve a placa \"outra\"";
        QTest::newRow("a refused token") << "wrong token"
                                         << "recusou o token";
        QTest::newRow("a token asked for and refused") << "asked wrong"
                                                       << "recusou o token";
        QTest::newRow("no token given when asked") << "asked none"
                                                   << "pede um token";
        QTest::newRow("a board whose port is not open") << "closed"
                                                        << "não está aberta";
    }
    void eachFailureIsOneMessage() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        Served served;
        QString url;
        if (what == u"nothing") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QStringLiteral("http://127.0.0.1:%1/placa").arg(closed.serverPort());
        } else {
            const bool withToken = what.contains(u"token") || what.startsWith(u"asked");
            QVERIFY(served.startUnread(
                withToken,
                RelaydProcess::boardSection("fechada", served.dir.filePath("no-device"))));
            url = served.boardUrl(what == u"unknown"  ? QStringLiteral("outra")
                                  : what == u"closed" ? QStringLiteral("fechada")
                                                      : QStringLiteral("placa"));
        }
        if (what == u"wrong token") {
            const QString path = served.dir.filePath("wrong");
            QVERIFY(RelaydProcess::writeTokenFile(path, "outro-token"));
            qputenv("RELAY_PANEL_TOKEN_FILE", path.toLocal8Bit());
        }
        if (what == u"asked wrong") {
            answerToAsking_ = QStringLiteral("outro-token");
        }
        clickOpen(url);
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, kWait);
        QVERIFY2(messages_[0].contains(message), qPrintable(messages_[0]));
        QVERIFY(window_->openButton()->isEnabled());
        QVERIFY(!window_->closeButton()->isEnabled());
        QVERIFY(!window_->throughRelayd());
        QCOMPARE(asked_, what.startsWith(u"asked") ? 1 : 0);
    }

    // A relayd that misbehaves ends the joining with one message all the same, and "Abrir"
    // is there again: events that never send the snapshot (after the opening's limit, set
    // short here), an answer past every bound (cut off as it comes: the limits are longer
    // than the test waits), a redirect (which would carry the token elsewhere).
    void aHostileRelaydIsOneMessage_data() {
        using M = relay::testing::FakeRelayd::Misbehaviour;
        QTest::addColumn<int>("misbehaviour");
        QTest::addColumn<int>("openingMs");
        QTest::addColumn<int>("answerMs");
        QTest::addColumn<QString>("message");
        constexpr int kLonger = 2 * kWait;
        QTest::newRow("silent events")
            << int(M::SilentEvents) << 200 << kLonger << "não abriu a placa placa em 200 ms";
        QTest::newRow("an endless answer")
            << int(M::EndlessAnswer) << kLonger << kLonger << "respondeu mais de 1 MiB";
        QTest::newRow("a redirect")
            << int(M::RedirectElsewhere) << kLonger << kLonger << "respondeu 307";
    }
    void aHostileRelaydIsOneMessage() {
        QFETCH(int, misbehaviour);
        QFETCH(int, openingMs);
        QFETCH(int, answerMs);
        QFETCH(QString, message);
        relay::testing::FakeRelayd relayd(anOpenBoard(),
                                          relay::testing::FakeRelayd::Misbehaviour(misbehaviour));
        relay::port::RelaydSeat::Limits limits;
        limits.opening = std::chrono::milliseconds(openingMs);
        limits.answer = std::chrono::milliseconds(answerMs);
        window_->relaydSeat().setLimits(limits);
        clickOpen(relayd.boardUrl());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, kWait);
        QVERIFY2(messages_[0].contains(message), qPrintable(messages_[0]));
        QVERIFY(window_->openButton()->isEnabled());
        QVERIFY(!window_->throughRelayd());
    }

    // A token from RELAY_PANEL_TOKEN_FILE is used without asking; one asked for is asked
    // once, and kept for the next joining while relayd takes it.
    void theTokenComesFromTheFileOrIsAskedOnce() {
        Served served;
        QVERIFY(served.startUnread(true));
        const QString path = served.dir.filePath("right");
        QVERIFY(RelaydProcess::writeTokenFile(path, kToken));
        qputenv("RELAY_PANEL_TOKEN_FILE", path.toLocal8Bit());
        join(served.boardUrl());
        QCOMPARE(asked_, 0);
        window_->closeButton()->click();

        cleanup();
        init();
        answerToAsking_ = QString::fromLatin1(kToken);
        join(served.boardUrl());
        window_->closeButton()->click();
        join(served.boardUrl());
        QCOMPARE(asked_, 1);

        // A token asked for and refused is forgotten: the next "Abrir" asks again.
        cleanup();
        init();
        answerToAsking_ = QStringLiteral("outro-token");
        clickOpen(served.boardUrl());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, kWait);
        QVERIFY2(messages_[0].contains(u"recusou o token"), qPrintable(messages_[0]));
        answerToAsking_ = QString::fromLatin1(kToken);
        messages_.clear();
        join(served.boardUrl());
        QCOMPARE(asked_, 2);
    }

    // relayd gone: one message, the buttons as for a lost port, and "Abrir" joins again (a
    // relayd started afresh).
    void losingRelaydIsOneMessage() {
        Served served;
        QVERIFY(served.startUnread());
        join(served.boardUrl());
        served.relayd.kill();
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, kWait);
        QVERIFY2(messages_[0].contains(u"relayd"), qPrintable(messages_[0]));
        QVERIFY(window_->openButton()->isEnabled());
        QVERIFY(!window_->closeButton()->isEnabled());
        QVERIFY(!window_->throughRelayd());

        Served again;
        QVERIFY(again.startUnread());
        messages_.clear();
        join(again.boardUrl());
    }

    // Joined, the seat pings relayd, and relayd's pongs keep it joined past the silence that
    // is a loss: the fake has heard more pings than fit in that silence (ten, a ping every
    // 100 ms in 1 s), each in a read of its own or several in one.
    void relaydsPongsKeepTheSeatJoined() {
        relay::testing::FakeRelayd relayd(anOpenBoard());
        window_->relaydSeat().setLimits(pinging(100ms, 1000ms));
        join(relayd.boardUrl());
        QTRY_VERIFY_WITH_TIMEOUT(relayd.readsOfEvents() >= 12, kWait);
        QVERIFY(window_->throughRelayd());
        QVERIFY(messages_.isEmpty());
    }

    // A relayd gone without closing the connection (its host off, its cable pulled): no
    // pong comes, and past the silence the window says the connection fell, once, and
    // "Abrir" is there again.
    void aRelaydGoneSilentIsLost() {
        relay::testing::FakeRelayd relayd(anOpenBoard(),
                                          relay::testing::FakeRelayd::Misbehaviour::StopsReading);
        window_->relaydSeat().setLimits(pinging(50ms, 300ms));
        QSignalSpy opened(&window_->relaydSeat(), &relay::port::RelaydSeat::opened);
        clickOpen(relayd.boardUrl());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), 1, kWait);
        QCOMPARE(opened.size(), 1);
        const QString where = QUrl(relayd.boardUrl()).authority();
        QCOMPARE(messages_[0], QStringLiteral("a ligação com o relayd em %1 caiu").arg(where));
        QVERIFY(window_->openButton()->isEnabled());
        QVERIFY(!window_->closeButton()->isEnabled());
        QVERIFY(!window_->throughRelayd());
    }

private:
    // The tooltip of relay `relay`'s caption, as the operator reads it.
    QString relayTooltip(int relay) const {
        for (QLabel* label : window_->relayGroup()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Relé %1").arg(relay)) {
                QTextDocument shown;
                shown.setHtml(label->toolTip());
                return shown.toPlainText();
            }
        }
        return QStringLiteral("(no caption)");
    }
    void clickOpen(const QString& url) {
        window_->portNumberBox()->setEditText(url);
        window_->openButton()->click();
    }
    void join(const QString& url) {
        clickOpen(url);
        QTRY_VERIFY2_WITH_TIMEOUT(window_->throughRelayd(), qPrintable(messages_.join(u'\n')),
                                  kWait);
        QVERIFY(window_->closeButton()->isEnabled());
        QVERIFY(!window_->openButton()->isEnabled());
    }
    // Whether `tip` tells of `switching` commanded at some moment from `fromMs` to `toMs`.
    static bool isCommandedTip(const QString& tip, relay::ui::Switching switching, qint64 fromMs,
                               qint64 toMs) {
        for (switching.sentAtMs = fromMs; switching.sentAtMs <= toMs; ++switching.sentAtMs) {
            if (tip == relay::ui::commandedTip(switching)) {
                return true;
            }
        }
        return false;
    }
    bool logHolds(const QString& line) const {
        window_->trafficLog().flush();
        return window_->logPanel()->toPlainText().split(u'\n').contains(line);
    }

    std::unique_ptr<relay::ui::TVaComm> port_;
    std::unique_ptr<relay::port::SystemReplyTimer> timer_;
    std::unique_ptr<relay::ui::TForm1> window_;
    QStringList messages_;
    int asked_ = 0;
    QString answerToAsking_;
};

QTEST_MAIN(UiRelaydSeatTest)
#include "ui_relayd_seat_test.moc"
