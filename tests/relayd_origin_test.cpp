// relayd against requests that a foreign web page can make from the operator's browser:
// the request policy's pure checks (Host, Origin, Content-Type, the events' tickets) by
// table, then relayd itself over raw HTTP, so that every header is as the test writes it:
// each method on each route, Content-Type, Origin and Host cases, HEAD on each GET route,
// the WebSocket's opening, and, for every refused request, that the board heard nothing.

#include <signal.h>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QtTest>
#include <memory>

#include "relayd/event_tickets.h"
#include "relayd/request_policy.h"
#include "support/answering_board.h"
#include "support/board_behind_relayd.h"
#include "support/relayd_process.h"
#include "tools/pty/pty_board.h"

using namespace relay::relayd;
using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::BoardBehindRelayd;
using relay::testing::RelaydProcess;
using relay::testing::SharedFixture;
using namespace std::chrono_literals;
using relay::testing::answerAsABoardWith;

namespace {

constexpr int kWait = 30000;  // ms: a bound for a loaded machine, never a timing check

// Status 0 marks a response that never came or did not begin with an HTTP/1 status line;
// exchange() leaves it so instead of failing by itself. The headers are a list, not a map, so
// repeats and order survive and headIsGetWithoutItsBody can compare two responses header by
// header.
struct RawResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case, in order
    QByteArray body;

    // The name must be given in lower case, because exchange() stored the keys that way. The first
    // match wins, and a missing header gives the same empty value as a header sent empty.
    QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
};

// One HTTP connection to relayd, written and read byte for byte. A response is read as its
// header block and then Content-Length bytes of body, unless the request was HEAD: what a
// response to HEAD wrongly carries is then where the next response should begin.
class RawConnection {
public:
    // The outcome of the wait is not reported here: without a connection more() has nothing to
    // read, so the first exchange() returns with status 0 and the caller's status check fails.
    explicit RawConnection(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(kWait);
    }

    // buffer_ outlives the call: bytes read past this response stay there and are taken as the
    // start of the next one. Pass withBody = false for a response that has no body by its nature
    // (to HEAD, or a 101), whatever its Content-Length says.
    RawResponse exchange(const QByteArray& request, bool withBody = true) {
        socket_.write(request);
        RawResponse response;
        qsizetype end = -1;
        // The buffer is searched before the socket is read, since an earlier read may already have
        // brought this whole header block; waiting first would then stall until kWait ran out.
        while ((end = buffer_.indexOf("\r\n\r\n")) < 0) {
            if (!more()) {
                return response;
            }
        }
        const QList<QByteArray> lines = buffer_.left(end).split('\n');
        // The 4 is the blank line's "\r\n\r\n", so the body begins at index 0 of what is left. The
        // lines were split at '\n' alone and still end in '\r', which the trimmed() calls take
        // off.
        buffer_.remove(0, end + 4);
        const QList<QByteArray> statusLine = lines[0].trimmed().split(' ');
        // This is where stray bytes show. Had a response to HEAD carried the body {}, the next
        // block would begin "{}HTTP/1.1 200 OK", fail this test and come back with status 0.
        if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) {
            return response;
        }
        response.status = statusLine[1].toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // The cut is at the first colon, so a value with colons of its own, such as a URL or
            // an address with a port, stays whole.
            const qsizetype colon = lines[i].indexOf(':');
            response.headers.append(
                {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        // Without a Content-Length the empty value converts to 0: the body is then empty and
        // whatever follows the headers stays in buffer_ for the next call or for
        // closesWithNothingMore().
        const qsizetype length = withBody ? response.header("content-length").toLongLong() : 0;
        // The loop also ends when relayd closes or falls silent, so the body can come out shorter
        // than announced; left() and remove() then take just what there is.
        while (buffer_.size() < length && more()) {
        }
        response.body = buffer_.left(length);
        buffer_.remove(0, length);
        return response;
    }

    // Whether relayd closes the connection with nothing after what was read.
    bool closesWithNothingMore() {
        // Reading goes on until the connection ends or kWait passes without data. A connection
        // still open after that counts as not closed, so a failing check here costs the full wait.
        while (socket_.state() == QAbstractSocket::ConnectedState && more()) {
        }
        // Bytes can arrive together with the close, after which the loop no longer runs, so the
        // socket is drained once more. Anything that the last exchange() left in buffer_ also
        // makes the answer false.
        buffer_ += socket_.readAll();
        return socket_.state() != QAbstractSocket::ConnectedState && buffer_.isEmpty();
    }

private:
    bool more() {
        // waitForReadyRead() waits for new data and does not return for bytes that the socket
        // already holds, hence the look at bytesAvailable() first. False means that the wait timed
        // out or the connection ended.
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(kWait)) {
            return false;
        }
        buffer_ += socket_.readAll();
        return true;
    }

    QTcpSocket socket_;
    QByteArray buffer_;
};

// A request's text: `headers` as given ("PORT" stands for relayd's port), with
// "Host: 127.0.0.1:PORT" unless they give a Host or say "-Host" for none; Content-Length
// only with a body, as curl -X POST sends it.
QByteArray requestText(const QByteArray& method, const QByteArray& path, QByteArrayList headers,
                       const QByteArray& body, quint16 port) {
    // Despite its name, ownHost is true when the caller gave no Host and the default one is to be
    // added. The test has to come before "-Host" is removed below, or a request meant to have no
    // Host would be given the default.
    const bool ownHost = std::none_of(headers.begin(), headers.end(), [](const QByteArray& h) {
        return h.toLower().startsWith("host:") || h == "-Host";
    });
    if (ownHost) {
        headers.prepend("Host: 127.0.0.1:PORT");
    }
    headers.removeAll("-Host");
    // The length is counted on the body as it will be sent: {"ms":5} gives "Content-Length: 8". An
    // empty body gets no such header.
    if (!body.isEmpty()) {
        headers.append("Content-Length: " + QByteArray::number(body.size()));
    }
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\n";
    for (const QByteArray& header : headers) {
        text += header + "\r\n";
    }
    // The port is filled in before the body is appended, so a body is never altered and its
    // Content-Length stays right. Any "PORT" in the method, the path or a header is replaced, so
    // new rows must not use those letters there for anything else.
    text.replace("PORT", QByteArray::number(port));
    return text + "\r\n" + body;
}

// One board behind one relayd (on loopback, no token: the case a foreign page attacks),
// kept for every row: a row checks what the board heard after the row began, and a refused
// request is followed by a command that must then be the only thing the board heard (were
// anything of the refused one on its way, it would come first in the board's one queue).
struct SharedBoard : BoardBehindRelayd {
    bool start() {
        // The tests compare the board's received bytes exactly, so an option or a reply here that
        // made relayd write anything more to the board would break them.
        answerAsABoardWith(board, {.reply = "OK"});
        return serve(RelaydProcess::loopbackServer("host_names = relay.test\n"
                                                   "allowed_origins = http://painel.test:9000\n") +
                     RelaydProcess::boardSection("b", board.slavePath(), "read_back = false\n"));
    }

    RawResponse send(const QByteArray& method, const QByteArray& path,
                     const QByteArrayList& headers = {}, const QByteArray& body = {}) {
        // A fresh connection for each request keeps a refused one from affecting the next: neither
        // leftover bytes nor a close by relayd carries over.
        RawConnection connection(relayd.port());
        return connection.exchange(requestText(method, path, headers, body, relayd.port()),
                                   method != "HEAD");
    }
};

}  // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to get its rows. The pure checks call the policy functions directly and start no process;
// the relayd tests share one fixture, except the last, which needs a token and so a relayd of its
// own.
class RelaydOriginTest : public QObject {
    Q_OBJECT

    // Started by the first row that needs it; null if it did not start.
    SharedFixture<SharedBoard> shared_;

private slots:
    // Qt Test calls this once after the last test function, so the shared board and relayd serve
    // all rows and are dropped while the application object still exists.
    void cleanupTestCase() { shared_.reset(); }

    // ---- the pure checks

    void hostHeaders_data() {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("listened");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("accepted");
        const QString loop = QStringLiteral("127.0.0.1");
        QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1:8640") << loop << loop << true;
        QTest::newRow("localhost, any case")
            << QByteArray("LocalHost:8640") << loop << loop << true;
        QTest::newRow("[::1]") << QByteArray("[::1]:8640") << loop << loop << true;
        QTest::newRow("[::1] written out")
            << QByteArray("[0:0:0:0:0:0:0:1]:8640") << loop << loop << true;
        QTest::newRow("a host name listed") << QByteArray("Lab-Pi:8640") << loop << loop << true;
        QTest::newRow("the LAN address listened on")
            << QByteArray("192.168.0.7:8640") << "192.168.0.7"
            << "192.168.0.7" << true;
        QTest::newRow("the address a connection came in at")
            << QByteArray("192.168.0.7:8640") << "0.0.0.0"
            << "::ffff:192.168.0.7" << true;
        QTest::newRow("a rebound name") << QByteArray("evil.test:8640") << loop << loop << false;
        // A comparison by prefix would let lab-pi.evil.test through as lab-pi; the whole name has
        // to match.
        QTest::newRow("a listed name's suffix")
            << QByteArray("lab-pi.evil.test:8640") << loop << loop << false;
        QTest::newRow("localhost with a dot")
            << QByteArray("localhost.:8640") << loop << loop << false;
        QTest::newRow("another port") << QByteArray("127.0.0.1:8641") << loop << loop << false;
        // A Host without a port means port 80, which is not 8640. The same header is right for a
        // server on 80, as aServerOnPort80IsNamedWithoutAPort shows.
        QTest::newRow("no port (so 80)") << QByteArray("127.0.0.1") << loop << loop << false;
        QTest::newRow("the wildcard listened on")
            << QByteArray("0.0.0.0:8640") << "0.0.0.0" << loop << true;
        QTest::newRow("the wildcard, not listened on")
            << QByteArray("0.0.0.0:8640") << loop << loop << false;
        QTest::newRow("none") << QByteArray() << loop << loop << false;
        QTest::newRow("two ports") << QByteArray("127.0.0.1:8640:8640") << loop << loop << false;
        QTest::newRow("a user") << QByteArray("x@127.0.0.1:8640") << loop << loop << false;
    }

    void hostHeaders() {
        QFETCH(QByteArray, host);
        QFETCH(QString, listened);
        QFETCH(QString, local);
        QFETCH(bool, accepted);
        // Two steps are tested together: the list is built from the configured names and both
        // addresses, then the Host header is held against that list and the port. The "Lab-Pi" row
        // passes against lab-pi, so case must not count.
        const QStringList names = acceptedHostNames({QStringLiteral("lab-pi")},
                                                    QHostAddress(listened), QHostAddress(local));
        QCOMPARE(hostAccepted(host, names, 8640), accepted);
    }

    void aServerOnPort80IsNamedWithoutAPort() {
        // No names are configured and the local address is a null QHostAddress, yet localhost has
        // to be in the list for a server on loopback.
        const QStringList names = acceptedHostNames({}, QHostAddress::LocalHost, {});
        QVERIFY(hostAccepted("localhost", names, 80));
        QVERIFY(hostAccepted("localhost:80", names, 80));
        QVERIFY(!hostAccepted("localhost", names, 8640));
    }

    void origins_data() {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("none (curl, relayctl)") << QByteArray() << true;
        QTest::newRow("its own") << QByteArray("http://127.0.0.1:8640") << true;
        QTest::newRow("its own by another of its names")
            << QByteArray("http://localhost:8640") << true;
        QTest::newRow("its own, upper case") << QByteArray("HTTP://LAB-PI:8640") << true;
        QTest::newRow("allowed") << QByteArray("https://painel.example") << true;
        // The default port of https is 443, so this is the same origin as the one allowed without
        // a port.
        QTest::newRow("allowed, default port written")
            << QByteArray("https://painel.example:443") << true;
        QTest::newRow("another loopback port") << QByteArray("http://127.0.0.1:8641") << false;
        QTest::newRow("its host by https") << QByteArray("https://127.0.0.1:8640") << false;
        QTest::newRow("a rebound name") << QByteArray("http://evil.test:8640") << false;
        QTest::newRow("an allowed one by http") << QByteArray("http://painel.example") << false;
        // Browsers send the literal text null for an origin they will not name. It must not be
        // taken for a missing Origin, which is accepted in the first row.
        QTest::newRow("null (a sandboxed frame, a file)") << QByteArray("null") << false;
        QTest::newRow("no origin at all") << QByteArray("127.0.0.1:8640") << false;
        QTest::newRow("another scheme") << QByteArray("file://127.0.0.1:8640") << false;
    }

    void origins() {
        QFETCH(QByteArray, origin);
        QFETCH(bool, accepted);
        const QStringList names =
            acceptedHostNames({QStringLiteral("lab-pi")}, QHostAddress::LocalHost, {});
        QCOMPARE(originAccepted(origin, names, 8640, {QStringLiteral("https://painel.example")}),
                 accepted);
    }

    // An empty normal form says that the text is not an origin relayd can use. Text that differs
    // only in case, a default port or a lone closing slash is brought to one spelling, so that
    // origins can be compared as plain text.
    void normalOrigins_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normal");
        QTest::newRow("as it is") << "http://lab-pi:8640"
                                  << "http://lab-pi:8640";
        QTest::newRow("case and default port") << "HTTPS://Painel.Example:443"
                                               << "https://painel.example";
        QTest::newRow("a slash") << "http://lab-pi/"
                                 << "http://lab-pi";
        QTest::newRow("IPv6") << "http://[::1]:8640"
                              << "http://[::1]:8640";
        // A lone slash is dropped, but a real path is refused and not cut off: an origin has no
        // path, so such a setting would promise a narrower rule than it could keep.
        QTest::newRow("a path") << "http://lab-pi/painel"
                                << "";
        QTest::newRow("a user") << "http://eu@lab-pi"
                                << "";
        QTest::newRow("a query") << "http://lab-pi?x=1"
                                 << "";
        QTest::newRow("another scheme") << "ws://lab-pi"
                                        << "";
        QTest::newRow("null") << "null"
                              << "";
        QTest::newRow("no host") << "http://"
                                 << "";
    }

    void normalOrigins() {
        QFETCH(QString, text);
        QFETCH(QString, normal);
        QCOMPARE(normalOrigin(text), normal);
    }

    // A page may send text/plain and the two form types to another origin without a preflight, so
    // these are refused even with no body. A missing type passes only when there is no body, which
    // is what curl -X POST sends.
    void contentTypes_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("json") << QByteArray("application/json") << QByteArray("{}") << true;
        QTest::newRow("json with a charset")
            << QByteArray("application/json; charset=utf-8") << QByteArray("{}") << true;
        QTest::newRow("json, any case") << QByteArray("Application/JSON") << QByteArray() << true;
        QTest::newRow("none, no body (curl -X POST)") << QByteArray() << QByteArray() << true;
        QTest::newRow("none, a body") << QByteArray() << QByteArray("{}") << false;
        QTest::newRow("text/plain (no-cors fetch)")
            << QByteArray("text/plain;charset=UTF-8") << QByteArray("{}") << false;
        QTest::newRow("text/plain, no body") << QByteArray("text/plain") << QByteArray() << false;
        QTest::newRow("a form") << QByteArray("application/x-www-form-urlencoded")
                                << QByteArray("ms=5") << false;
        QTest::newRow("a multipart form")
            << QByteArray("multipart/form-data; boundary=x") << QByteArray() << false;
        // Only the media type before the semicolon counts; a search for application/json anywhere
        // in the header would accept this row, and a match by prefix would accept
        // application/jsonp below.
        QTest::newRow("json in a parameter")
            << QByteArray("text/plain; x=application/json") << QByteArray() << false;
        QTest::newRow("a longer type") << QByteArray("application/jsonp") << QByteArray() << false;
    }

    void contentTypes() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        // The check gets the body's size, not its bytes, so the verdict cannot depend on whether
        // the body is valid JSON.
        QCOMPARE(contentTypeAccepted(type, body.size()), accepted);
    }

    void aTicketOpensOnceWithinItsLife() {
        // The clock is an argument in milliseconds, so a ticket's life is tested without waiting.
        // An empty ticket and one cut to 31 characters fail first and must leave the real one
        // usable.
        EventTickets tickets;
        const QByteArray first = tickets.issue(1000);
        const QByteArray second = tickets.issue(1000);
        QCOMPARE(first.size(), 32);
        QVERIFY(first != second);
        QVERIFY(!tickets.redeem(QByteArray(), 1000));
        QVERIFY(!tickets.redeem(first.left(31), 1000));
        // A ticket issued at 1000 is good up to 1000 + kTicketLifeMs - 1 and refused from 1000 +
        // kTicketLifeMs on. The next try with it is at 1000, well within its life, so it can fail
        // only for having been used.
        QVERIFY(tickets.redeem(first, 1000 + EventTickets::kTicketLifeMs - 1));
        QVERIFY(!tickets.redeem(first, 1000));                                 // used up
        QVERIFY(!tickets.redeem(second, 1000 + EventTickets::kTicketLifeMs));  // too late
    }

    void theOldestTicketGivesWayPastTheBound() {
        EventTickets tickets;
        const QByteArray oldest = tickets.issue(0);
        QByteArray newest;
        // One ticket and then kMostTickets more are issued, one past the bound, so the first has
        // to go. Every call uses time 0, so it is not age that removes it.
        for (qsizetype i = 0; i < EventTickets::kMostTickets; ++i) {
            newest = tickets.issue(0);
        }
        QVERIFY(!tickets.redeem(oldest, 0));
        QVERIFY(tickets.redeem(newest, 0));
    }

    // ---- relayd itself

    void refusedRequestsSendNothing_data() {
        // An empty allow column means that the response must have no Allow header. Rows write PORT
        // for relayd's port, because they are built without the fixture and do not know it.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("allow");
        const QByteArray on = "/api/boards/b/relays/1/on";
        const QByteArrayList json = {"Content-Type: application/json"};
        // The JSON type, the default Host and the missing Origin are all acceptable, so the method
        // alone causes the 405.
        for (const QByteArray method : {"GET", "HEAD", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
            QTest::addRow("%s a command", method.constData())
                << method << on << json << QByteArray() << 405 << QByteArray("POST");
        }
        for (const QByteArray origin : {"http://127.0.0.1:PORT", "http://127.0.0.1:9"}) {
            // The two rows fix the order of the checks: a foreign origin (port 9) gets 403 and no
            // Allow, so Origin is judged before the method; relayd's own origin gets as far as
            // 405. Neither gets the permission that a preflight asks for.
            QTest::addRow("a CORS preflight from %s", origin.constData())
                << QByteArray("OPTIONS") << on
                << QByteArrayList{"Origin: " + origin, "Access-Control-Request-Method: POST",
                                  "Access-Control-Request-Headers: content-type"}
                << QByteArray() << (origin.endsWith(":9") ? 403 : 405)
                << (origin.endsWith(":9") ? QByteArray() : QByteArray("POST"));
        }
        QTest::newRow("GET a ticket")
            << QByteArray("GET") << QByteArray("/api/events/ticket") << QByteArrayList{}
            << QByteArray() << 405 << QByteArray("POST");
        const QByteArray reads = "GET, HEAD";
        for (const QByteArray path :
             {"/", "/page.js", "/api/boards", "/api/boards/b", "/api/boards/b/log"}) {
            QTest::addRow("POST %s", path.constData())
                << QByteArray("POST") << path << json << QByteArray() << 405 << reads;
        }
        QTest::newRow("DELETE the events") << QByteArray("DELETE") << QByteArray("/api/events")
                                           << QByteArrayList{} << QByteArray() << 405 << reads;
        QTest::newRow("OPTIONS the page") << QByteArray("OPTIONS") << QByteArray("/")
                                          << QByteArrayList{} << QByteArray() << 405 << reads;

        // These requests have a good Host and no Origin, which leaves the Content-Type as the one
        // reason for 415.
        const auto typed = [&](const char* name, const QByteArray& type, const QByteArray& body) {
            QTest::newRow(name) << QByteArray("POST") << on
                                << QByteArrayList{"Content-Type: " + type} << body << 415
                                << QByteArray();
        };
        typed("text/plain (a no-cors fetch)", "text/plain;charset=UTF-8", R"({"ms":5})");
        typed("text/plain, no body", "text/plain", {});
        typed("a form", "application/x-www-form-urlencoded", "ms=5");
        typed("a multipart form", "multipart/form-data; boundary=x",
              "--x\r\nContent-Disposition: form-data; name=\"ms\"\r\n\r\n5\r\n--x--\r\n");
        QTest::newRow("a body without a type") << QByteArray("POST") << on << QByteArrayList{}
                                               << QByteArray(R"({"ms":5})") << 415 << QByteArray();
        QTest::newRow("a ticket as a form")
            << QByteArray("POST") << QByteArray("/api/events/ticket")
            << QByteArrayList{"Content-Type: text/plain"} << QByteArray() << 415 << QByteArray();

        // The type is the accepted one and requestText() adds relayd's own Host, so only the
        // Origin can bring the 403. That holds for the evil.test row too, which would be a 421 if
        // the Host were wrong.
        const auto from = [&](const char* name, const QByteArray& origin) {
            QTest::newRow(name) << QByteArray("POST") << on
                                << QByteArrayList{"Origin: " + origin,
                                                  "Content-Type: application/json"}
                                << QByteArray() << 403 << QByteArray();
        };
        from("another loopback port's page", "http://127.0.0.1:9");
        from("a rebound name's page", "http://evil.test:PORT");
        from("its host by https", "https://127.0.0.1:PORT");
        from("a sandboxed frame", "null");
        from("an allowed origin's host on another port", "http://painel.test:9001");
        // Without its Origin this request is the plain curl -X POST that
        // acceptedCommandsReachTheBoard expects to succeed; the Content-Type check cannot stop it.
        QTest::newRow("a no-cors fetch, no body")
            << QByteArray("POST") << on << QByteArrayList{"Origin: http://127.0.0.1:9"}
            << QByteArray() << 403 << QByteArray();
        QTest::newRow("a foreign page reading")
            << QByteArray("GET") << QByteArray("/api/boards/b/log")
            << QByteArrayList{"Origin: http://127.0.0.1:9"} << QByteArray() << 403 << QByteArray();

        // The host argument is a whole header line, or "-Host" for none. It may hold a second
        // header after "\r\n", since requestText() joins the text as given and looks just at how
        // it begins.
        const auto at = [&](const char* name, const QByteArray& method, const QByteArray& path,
                            const QByteArray& host) {
            QTest::newRow(name) << method << path
                                << QByteArrayList{host, "Content-Type: application/json"}
                                << QByteArray() << 421 << QByteArray();
        };
        at("a rebound name", "POST", on, "Host: evil.test:PORT");
        // Host and Origin agree with each other here, so comparing the two would not catch it; the
        // Host has to be held against relayd's own names. The 421, not 403, shows that Host is
        // judged before Origin.
        at("a rebound name, its own origin too", "POST", on,
           "Host: evil.test:PORT\r\n"
           "Origin: http://evil.test:PORT");
        at("another port", "POST", on, "Host: 127.0.0.1:9");
        at("no Host", "POST", on, "-Host");
        at("a rebound name reading", "GET", "/api/boards", "Host: evil.test:PORT");
        at("a rebound name loading the page", "GET", "/", "Host: evil.test:PORT");
    }

    void refusedRequestsSendNothing() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, allow);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        // The board's record grows over all rows, so its size now marks where this row's bytes
        // will begin.
        const qsizetype before = shared->board.received().size();

        const RawResponse response = shared->send(method, path, headers, body);
        QCOMPARE(response.status, status);
        QCOMPARE(response.header("allow"), allow);
        // Without this header a browser does not let the foreign page read the response, the error
        // text included.
        QVERIFY(response.header("access-control-allow-origin").isEmpty());
        if (method != "HEAD") {
            QVERIFY2(!QJsonDocument::fromJson(response.body)["error"].toString().isEmpty(),
                     response.body.constData());
        }
        // A command after it goes out, and is the only thing the board hears.
        QCOMPARE(shared->send("POST", "/api/boards/b/relays/1/off").status, 200);
        // Had a refused "on" for relay 1 got through, its bytes would stand before 3;1;D; here and
        // the comparison would fail, even if they had been slow to arrive.
        QCOMPARE(shared->board.received().mid(before), QByteArray("3;1;D;\r"));
    }

    void acceptedCommandsReachTheBoard_data() {
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no Content-Type, no body (curl -X POST)")
            << QByteArrayList{} << QByteArray();
        QTest::newRow("json with a charset")
            << QByteArrayList{"Content-Type: application/json; charset=utf-8"}
            << QByteArray(R"({"ms":5})");
        QTest::newRow("json, no body")
            << QByteArrayList{"Content-Type: application/json"} << QByteArray();
        QTest::newRow("its own page")
            << QByteArrayList{"Origin: http://127.0.0.1:PORT", "Content-Type: application/json"}
            << QByteArray();
        QTest::newRow("its own page by localhost")
            << QByteArrayList{"Host: localhost:PORT", "Origin: http://localhost:PORT"}
            << QByteArray();
        QTest::newRow("[::1]") << QByteArrayList{"Host: [::1]:PORT"} << QByteArray();
        QTest::newRow("a listed host name")
            << QByteArrayList{"Host: relay.test:PORT"} << QByteArray();
        QTest::newRow("an allowed origin")
            << QByteArrayList{"Origin: http://painel.test:9000"} << QByteArray();
    }

    void acceptedCommandsReachTheBoard() {
        QFETCH(QByteArrayList, headers);
        QFETCH(QByteArray, body);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        const qsizetype before = shared->board.received().size();

        const RawResponse response =
            shared->send("POST", "/api/boards/b/relays/2/on", headers, body);
        QCOMPARE(response.status, 200);
        // For relay 2, {"ms":5} puts 5 in the last field, and no body puts 0. The record is read
        // as soon as the response is in, so the test relies on relayd answering 200 after the
        // board has the command.
        QCOMPARE(shared->board.received().mid(before),
                 body.isEmpty() ? QByteArray("3;2;L;0;\r") : QByteArray("3;2;L;5;\r"));
    }

    // HEAD has GET's status and headers and no body: the next response on the connection
    // begins where HEAD's headers end.
    void headIsGetWithoutItsBody_data() {
        QTest::addColumn<QByteArray>("path");
        for (const QByteArray path :
             {"/", "/page.css", "/page.js", "/icon.svg", "/api/boards", "/api/boards/b",
              "/api/boards/b/log", "/api/events", "/api/boards/x"}) {
            QTest::newRow(path.constData()) << path;
        }
    }

    void headIsGetWithoutItsBody() {
        QFETCH(QByteArray, path);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        const quint16 port = shared->relayd.port();
        RawConnection connection(port);

        const RawResponse head =
            connection.exchange(requestText("HEAD", path, {}, {}, port), false);
        // This must use the same connection as the HEAD: a body wrongly sent with that response
        // would be read as the start of this one and give status 0.
        const RawResponse get = connection.exchange(requestText("GET", path, {}, {}, port));
        // Without this check two failed exchanges would agree, 0 with 0. The check below for a
        // non-empty body does the same for the lengths, where a missing Content-Length also reads
        // as 0.
        QVERIFY(head.status != 0);
        QCOMPARE(get.status, head.status);
        // Names, values and order must all agree, so a header whose value changed from one request
        // to the next would break this test.
        QCOMPARE(get.headers, head.headers);
        QCOMPARE(head.header("content-length").toLongLong(), get.body.size());
        QVERIFY(!get.body.isEmpty());
    }

    void webSocketOpeningsFromElsewhereAreRefused_data() {
        QTest::addColumn<QByteArrayList>("headers");
        QTest::addColumn<int>("status");
        QTest::newRow("its own page") << QByteArrayList{"Origin: http://127.0.0.1:PORT"} << 101;
        QTest::newRow("no Origin (a script)") << QByteArrayList{} << 101;
        QTest::newRow("an allowed origin")
            << QByteArrayList{"Origin: http://painel.test:9000"} << 101;
        QTest::newRow("another loopback port's page")
            << QByteArrayList{"Origin: http://127.0.0.1:9"} << 403;
        QTest::newRow("a sandboxed frame") << QByteArrayList{"Origin: null"} << 403;
        QTest::newRow("a rebound name")
            << QByteArrayList{"Host: evil.test:PORT", "Origin: http://evil.test:PORT"} << 421;
    }

    void webSocketOpeningsFromElsewhereAreRefused() {
        QFETCH(QByteArrayList, headers);
        QFETCH(int, status);
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        // The handshake is complete in every row, so the verdict depends on Host and Origin alone.
        // The Sec-WebSocket-Accept value expected below is derived from this key by the WebSocket
        // standard; change one and the other must follow.
        headers << "Upgrade: websocket"
                << "Connection: Upgrade"
                << "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="
                << "Sec-WebSocket-Version: 13";
        const quint16 port = shared->relayd.port();
        RawConnection connection(port);
        // A 101 has no body, and what follows it is WebSocket frames, so a body is read only for a
        // refusal.
        const RawResponse response = connection.exchange(
            requestText("GET", "/api/events", headers, {}, port), status != 101);
        QCOMPARE(response.status, status);
        if (status == 101) {
            QCOMPARE(response.header("sec-websocket-accept"),
                     QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
        } else {
            QVERIFY(!QJsonDocument::fromJson(response.body)["error"].toString().isEmpty());
            QVERIFY(connection.closesWithNothingMore());  // one answer, no upgrade after it
        }
    }

    // A refused opening writes nothing to relayd's log, which a page could fill with tries:
    // a reload's line after it shows that everything before it has been written.
    void aRefusedOpeningLeavesNoLineInTheLog() {
        SharedBoard* shared = shared_.get();
        QVERIFY(shared != nullptr);
        const quint16 port = shared->relayd.port();
        RawConnection connection(port);
        const QByteArrayList headers = {
            "Origin: http://127.0.0.1:9", "Upgrade: websocket", "Connection: Upgrade",
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"};
        QCOMPARE(connection.exchange(requestText("GET", "/api/events", headers, {}, port)).status,
                 403);
        QVERIFY(connection.closesWithNothingMore());
        // The size is taken after the refused connection has closed. At the end the output must
        // have grown past it, which shows that the reload's line was written after the refusal and
        // not found from earlier.
        const qsizetype before = shared->relayd.said().size();
        shared->relayd.signal(SIGHUP);
        QVERIFY(shared->relayd.waitToSay("configuração lida de novo"));
        const QByteArray said = shared->relayd.said();
        // The whole output is searched, not just the part after the mark, so openings made by
        // earlier rows on the shared relayd must not have left such a line either.
        QVERIFY2(!said.contains("WebSocket"), said.constData());
        QVERIFY(said.size() > before);
    }

    // With a token, a browser's WebSocket opens with a ticket that an authorised POST gave;
    // a ticket serves once, and no ticket or a made-up one is refused.
    void withATokenTheEventsOpenWithAOneTimeTicket() {
        // The directory and the board are declared before relayd, so they are destroyed after it
        // and the process never outlives its token file or its port.
        QTemporaryDir dir;
        PtyBoard board;
        answerAsABoardWith(board, {.reply = "OK"});
        const QString tokenPath = dir.filePath("token");
        QVERIFY(RelaydProcess::writeTokenFile(tokenPath, "s3gredo"));
        RelaydProcess relayd(dir);
        QVERIFY(relayd.writeConfig(
            RelaydProcess::loopbackServer("token_file = " + tokenPath.toUtf8() + "\n") +
            RelaydProcess::boardSection("b", board.slavePath(), "read_back = false\n")));
        QVERIFY(relayd.start());

        RawConnection connection(relayd.port());
        const QByteArray ticketPath = "/api/events/ticket";
        // A ticket is given only to a caller who already has the token; the 401 must also leave
        // the connection open, as the next exchange uses it again.
        QCOMPARE(connection.exchange(requestText("POST", ticketPath, {}, {}, relayd.port())).status,
                 401);
        const RawResponse issued = connection.exchange(
            requestText("POST", ticketPath,
                        {"Authorization: Bearer s3gredo", "Origin: http://127.0.0.1:PORT",
                         "Content-Type: application/json"},
                        {}, relayd.port()));
        QCOMPARE(issued.status, 200);
        const QString ticket = QJsonDocument::fromJson(issued.body)["ticket"].toString();
        QCOMPARE(ticket.size(), 32);

        // Whether an opening gets a command's event; relayd closes a refused one right after
        // the opening, which ends the wait as the event does.
        const auto opens = [&](const QString& query) {
            QWebSocket socket;
            QEventLoop loop;
            bool heard = false;
            // The command is sent only once the socket is connected, since an event sent earlier
            // would be missed. The exchange blocks inside this handler, and the event is delivered
            // when the loop runs again.
            connect(&socket, &QWebSocket::connected, &loop, [&] {
                RawConnection command(relayd.port());
                command.exchange(requestText("POST", "/api/boards/b/relays/1/off",
                                             {"Authorization: Bearer s3gredo"}, {}, relayd.port()));
            });
            connect(&socket, &QWebSocket::textMessageReceived, &loop, [&] {
                heard = true;
                loop.quit();
            });
            connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            // The loop is the timer's receiver, so a timer still pending when this call returns is
            // dropped with the loop and cannot end a later one. Of the three ways out, only a
            // message sets heard.
            QTimer::singleShot(kWait, &loop, &QEventLoop::quit);
            socket.open(relayd.url(QStringLiteral("/api/events") + query, "ws"));
            loop.exec();
            return heard;
        };
        // The order matters: the missing and the made-up ticket, which has the right length, are
        // tried first and must not use up the real one; then the real one opens once and fails the
        // second time.
        QVERIFY(!opens({}));
        QVERIFY(!opens(QStringLiteral("?ticket=0123456789abcdef0123456789abcdef")));
        QVERIFY(opens(QStringLiteral("?ticket=") + ticket));
        QVERIFY(!opens(QStringLiteral("?ticket=") + ticket));
        // The ticket travels in the URL, where a log of requests would show it, so relayd's output
        // is searched for it after both uses.
        QVERIFY(!relayd.said().contains(ticket.toLatin1()));
    }
};

QTEST_GUILESS_MAIN(RelaydOriginTest)
#include "relayd_origin_test.moc"
