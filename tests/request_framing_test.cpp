// The framing of request heads with no socket: reads as a client may cut them, the bounds
// of heads and bodies, bad framing, one request at a time, closing, the hand-over of a
// WebSocket, and the timeouts on an injected clock.

#include <QtTest>

#include "relayd/request_framing.h"

using relay::relayd::FramingLimits;
using relay::relayd::RequestFraming;
using Step = RequestFraming::Step;

// Makes Step known to QVariant's type system, which QTest::addColumn<Step> and QFETCH need to
// carry a decision through the rows of a data table.
Q_DECLARE_METATYPE(RequestFraming::Step)

namespace {

// A whole request without a body: the doubled CRLF at its end closes the head, so a single read of
// it is enough to be passed on.
const QByteArray kGet = "GET /api/boards HTTP/1.1\r\nHost: x\r\n\r\n";

// Each line in lengthLines must bring its own CRLF, since the CRLF added after them is the empty
// line that ends the head. The body is appended as given, so it may disagree with the stated
// length.
QByteArray post(const QByteArray& lengthLines, const QByteArray& body) {
    return "POST /api/boards/b/relays/1/on HTTP/1.1\r\nHost: x\r\n" + lengthLines + "\r\n" + body;
}

// Every read in turn; the last one's decision.
RequestFraming::Decision feed(RequestFraming& framing, const QByteArrayList& reads,
                              qint64 unread = 0) {
    // Every read comes at time 0 with the same unread count. Decisions before the last are
    // dropped, so a row with several reads checks only the last one; with no reads the result is a
    // default Decision.
    RequestFraming::Decision last;
    for (const QByteArray& read : reads) {
        last = framing.received(read, 0, unread);
    }
    return last;
}

}  // namespace

// Each test builds its own RequestFraming, so no state passes between tests or rows. Time is a
// plain number of milliseconds given to the constructor, received(), answering() and timeUp(), so
// timeouts are reached without sleeping. received() takes a read and returns the decision on it,
// answering() tells that a waiting request is being answered, and deadline() gives the moment at
// which timeUp() would act, or -1 when there is none.
class RequestFramingTest : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void cutAnywhereARequestIsFramedAlike_data();
    void cutAnywhereARequestIsFramedAlike();
    void answeredRequestsMayFollowOneAnother();
    void unreadAnswersDropANewRequest();
    void slowRequestTimesOutHoweverItTrickles_data();
    void slowRequestTimesOutHoweverItTrickles();
    void idleConnectionTimesOutUnlessAnAnswerIsDue();
};

void RequestFramingTest::reads_data() {
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("status");
    // Requests passed on whole and not yet answered: 0 while a head or body is incomplete, and
    // still 1 when a refusal follows a complete request.
    QTest::addColumn<int>("waiting");
    QTest::addColumn<bool>("closing");

    QByteArrayList bytewise;
    for (char c : kGet) {
        bytewise.append(QByteArray(1, c));
    }
    // Enough to carry a head past the default bound, whether or not its empty line ever arrives.
    const QByteArray over(8200, 'a');

    QTest::newRow("one read") << QByteArrayList{kGet} << Step::Pass << 0 << 1 << false;
    QTest::newRow("a byte a read") << bytewise << Step::Pass << 0 << 1 << false;
    // Without the last two bytes the Host line is ended but the empty line is missing. The bytes
    // still pass, but no request is counted.
    QTest::newRow("head not ended")
        << QByteArrayList{kGet.chopped(2)} << Step::Pass << 0 << 0 << false;
    QTest::newRow("lines ended by LF alone")
        << QByteArrayList{"GET / HTTP/1.1\nHost: x\n\n"} << Step::Pass << 0 << 1 << false;
    QTest::newRow("empty lines before and after")
        << QByteArrayList{"\r\n" + kGet + "\r\n"} << Step::Pass << 0 << 1 << false;
    // The two pieces hold 4 and 5 bytes, 9 of the 10 announced, so the request is not yet counted;
    // the next row's second piece has 6 and completes it.
    QTest::newRow("body cut across reads")
        << QByteArrayList{post("Content-Length: 10\r\n", "{\"a\""), "  :1}"} << Step::Pass << 0 << 0
        << false;
    QTest::newRow("body whole in the second read")
        << QByteArrayList{post("Content-Length: 10\r\n", "{\"a\""), "  :1 }"} << Step::Pass << 0
        << 1 << false;
    // A repeated length is accepted as long as the values agree; the rows with 2 and 3 are
    // refused, as the body's end would be ambiguous.
    QTest::newRow("same length twice")
        << QByteArrayList{post("Content-Length: 2\r\nContent-Length: 2\r\n", "{}")} << Step::Pass
        << 0 << 1 << false;
    QTest::newRow("head over the bound, unended")
        << QByteArrayList{"GET /" + over} << Step::Refuse << 431 << 0 << true;
    QTest::newRow("head over the bound, ended")
        << QByteArrayList{"GET /" + over + " HTTP/1.1\r\n\r\n"} << Step::Refuse << 431 << 0 << true;
    QTest::newRow("negative length")
        << QByteArrayList{post("Content-Length: -1\r\n", "")} << Step::Refuse << 400 << 0 << true;
    QTest::newRow("length not a number")
        << QByteArrayList{post("Content-Length: 1e3\r\n", "")} << Step::Refuse << 400 << 0 << true;
    QTest::newRow("empty length") << QByteArrayList{post("Content-Length:\r\n", "")} << Step::Refuse
                                  << 400 << 0 << true;
    QTest::newRow("two lengths that differ")
        << QByteArrayList{post("Content-Length: 2\r\nContent-Length: 3\r\n", "{}")} << Step::Refuse
        << 400 << 0 << true;
    QTest::newRow("a list of lengths that differ")
        << QByteArrayList{post("Content-Length: 2, 3\r\n", "{}")} << Step::Refuse << 400 << 0
        << true;
    // The announced length is enough for the refusal: no byte of the body has been sent.
    QTest::newRow("length over the body bound")
        << QByteArrayList{post("Content-Length: 4097\r\n", "")} << Step::Refuse << 413 << 0 << true;
    // Too large for a 64-bit integer, and answered with 400 rather than the 413 that 4097 gets.
    QTest::newRow("huge length") << QByteArrayList{post(
                                        "Content-Length: 99999999999999999999999\r\n", "")}
                                 << Step::Refuse << 400 << 0 << true;
    QTest::newRow("chunked") << QByteArrayList{post("Transfer-Encoding: chunked\r\n",
                                                    "2\r\n{}\r\n0\r\n\r\n")}
                             << Step::Refuse << 411 << 0 << true;
    // The first request is complete and stays counted, but the bytes behind it in the same read
    // make the whole read a refusal.
    QTest::newRow("two requests in one read")
        << QByteArrayList{kGet + kGet} << Step::Refuse << 400 << 1 << true;
    // The closing brace is the second of the 2 body bytes; the G after it already belongs to
    // another head.
    QTest::newRow("a body's end and the next head in one read")
        << QByteArrayList{post("Content-Length: 2\r\n", "{"), "}G"} << Step::Refuse << 400 << 1
        << true;
    // Here the second request comes in a read of its own, so it is discarded without a status; the
    // first still waits for its answer and the connection is to close.
    QTest::newRow("next request while an answer is due")
        << QByteArrayList{kGet, kGet} << Step::Discard << 0 << 1 << true;
    QTest::newRow("connection close")
        << QByteArrayList{"GET / HTTP/1.1\r\nConnection: close\r\n\r\n"} << Step::Pass << 0 << 1
        << true;
    QTest::newRow("HTTP/1.0") << QByteArrayList{"GET / HTTP/1.0\r\n\r\n"} << Step::Pass << 0 << 1
                              << true;
    QTest::newRow("HTTP/1.0 keep-alive")
        << QByteArrayList{"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n"} << Step::Pass << 0
        << 1 << false;
    // Bytes after this head belong to the WebSocket, so they are not refused as a second request
    // would be, and nothing is left waiting for an HTTP answer.
    QTest::newRow("WebSocket")
        << QByteArrayList{"GET /api/events HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\n"
                          "Upgrade: websocket\r\n\r\n\x81\x85"}
        << Step::Handover << 0 << 0 << false;
    // Without Upgrade among the Connection options, the header does not switch protocols.
    QTest::newRow("upgrade header alone is a request")
        << QByteArrayList{"GET /api/events HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"} << Step::Pass
        << 0 << 1 << false;
}

void RequestFramingTest::reads() {
    QFETCH(QByteArrayList, reads);
    QFETCH(Step, step);
    QFETCH(int, status);
    QFETCH(int, waiting);
    QFETCH(bool, closing);

    RequestFraming framing(FramingLimits{}, 0);
    const RequestFraming::Decision decision = feed(framing, reads);
    QCOMPARE(decision.step, step);
    QCOMPARE(decision.status, status);
    // A message goes with a status, and only with one: steps that refuse nothing have neither.
    QCOMPARE(decision.message.isEmpty(), status == 0);
    QCOMPARE(framing.waiting(), waiting);
    QCOMPARE(framing.closing(), closing);
    // Nothing read after a refusal, a drop or a hand-over is for the HTTP server.
    if (step == Step::Refuse || step == Step::Handover) {
        QCOMPARE(framing.received(kGet, 0, 0).step, Step::Discard);
        QCOMPARE(framing.deadline(), -1);
    }
}

void RequestFramingTest::cutAnywhereARequestIsFramedAlike_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("GET") << kGet;
    QTest::newRow("POST with a body") << post("Content-Length: 7\r\n", "{\"a\":1}");
    QTest::newRow("LF alone") << QByteArray("GET / HTTP/1.1\nHost: x\n\n");
    QTest::newRow("bad length") << post("Content-Length: 1x\r\n", "");
    QTest::newRow("chunked") << post("Transfer-Encoding: chunked\r\n", "0\r\n\r\n");
}

// Wherever a read ends (in a line's CRLF, in the empty line, in the body), the decision and
// the requests counted are those of the whole request read at once.
void RequestFramingTest::cutAnywhereARequestIsFramedAlike() {
    QFETCH(QByteArray, request);
    RequestFraming whole(FramingLimits{}, 0);
    const RequestFraming::Decision once = whole.received(request, 0, 0);
    // The cut runs from 1 to size - 1, so neither piece is ever empty.
    for (qsizetype cut = 1; cut < request.size(); ++cut) {
        RequestFraming framing(FramingLimits{}, 0);
        RequestFraming::Decision first = framing.received(request.first(cut), 0, 0);
        // A refusal may already come with the first piece. It is then the decision to compare,
        // because a further read would only return Discard.
        const RequestFraming::Decision decision =
            first.step == Step::Pass ? framing.received(request.sliced(cut), 0, 0) : first;
        QCOMPARE(decision.step, once.step);
        QCOMPARE(decision.status, once.status);
        QCOMPARE(framing.waiting(), whole.waiting());
    }
}

void RequestFramingTest::answeredRequestsMayFollowOneAnother() {
    RequestFraming framing(FramingLimits{}, 0);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(framing.received(post("Content-Length: 2\r\n", "{}"), i, 0).step, Step::Pass);
        QCOMPARE(framing.waiting(), 1);
        // Frees the connection for the next request; without this call the second round would get
        // Discard instead of Pass.
        framing.answering(i);
        QCOMPARE(framing.waiting(), 0);
    }
    QVERIFY(!framing.closing());
}

void RequestFramingTest::unreadAnswersDropANewRequest() {
    const FramingLimits limits;
    RequestFraming framing(limits, 0);
    // The bound itself is still allowed: exactly mostUnread passes, one more drops.
    QCOMPARE(framing.received(kGet, 0, limits.mostUnread).step, Step::Pass);
    // With the first request answered, the drop below can only come from the unread count, not
    // from a request still waiting.
    framing.answering(0);
    QCOMPARE(framing.received(kGet, 0, limits.mostUnread + 1).step, Step::Drop);
    QCOMPARE(framing.deadline(), -1);
}

void RequestFramingTest::slowRequestTimesOutHoweverItTrickles_data() {
    QTest::addColumn<QByteArray>("atOnce");
    QTest::addColumn<QByteArray>("trickled");
    QTest::newRow("head") << QByteArray() << kGet;
    // One byte short of the announced 100, so the body can never complete and only the timeout can
    // end the request.
    QTest::newRow("body") << post("Content-Length: 100\r\n", "") << QByteArray(99, ' ');
}

// A byte every 900 ms: each is a sign of life, but the request as a whole has 10 s.
void RequestFramingTest::slowRequestTimesOutHoweverItTrickles() {
    QFETCH(QByteArray, atOnce);
    QFETCH(QByteArray, trickled);
    FramingLimits limits;
    limits.requestMs = 10000;
    // Far longer than the request's time, so that the idle limit cannot be what ends it.
    limits.idleMs = 60000;
    // Starting at 5000 rather than 0 shows that the deadline counts from the request's beginning:
    // 5000 + 10000 = 15000.
    RequestFraming framing(limits, 5000);
    qint64 now = 5000;
    QCOMPARE(framing.received(atOnce, now, 0).step, Step::Pass);
    for (char c : trickled) {
        QCOMPARE(framing.received(QByteArray(1, c), now, 0).step, Step::Pass);
        // Later bytes must not move the deadline; if each one renewed it, a slow client could hold
        // the connection indefinitely.
        QCOMPARE(framing.deadline(), 15000);
        // Keeps the clock short of the deadline: the steps run 5000, 5900 and so on to 14900,
        // where the loop ends after 12 bytes, with the request incomplete in both rows.
        if (now + 900 >= 15000) {
            break;
        }
        now += 900;
        QCOMPARE(framing.timeUp(now).step, Step::Pass);
    }
    // The last millisecond before the deadline still passes; the deadline itself is already too
    // late.
    QCOMPARE(framing.timeUp(14999).step, Step::Pass);
    const RequestFraming::Decision late = framing.timeUp(15000);
    QCOMPARE(late.step, Step::Refuse);
    QCOMPARE(late.status, 408);
    QCOMPARE(framing.waiting(), 0);
}

void RequestFramingTest::idleConnectionTimesOutUnlessAnAnswerIsDue() {
    FramingLimits limits;
    limits.idleMs = 1000;
    RequestFraming framing(limits, 100);
    // With no request begun, the idle time counts from the creation: 100 + 1000.
    QCOMPARE(framing.deadline(), 1100);
    QCOMPARE(framing.received(kGet, 600, 0).step, Step::Pass);
    QCOMPARE(framing.deadline(), -1);  // a command's answer may take the board's while
    QCOMPARE(framing.timeUp(5000).step, Step::Pass);
    framing.answering(5000);
    // The idle time starts afresh when the answer is given, 5000 + 1000, not from the request at
    // 600.
    QCOMPARE(framing.deadline(), 6000);
    QCOMPARE(framing.timeUp(5999).step, Step::Pass);
    // An idle connection is dropped, whereas an unfinished request is refused with 408.
    QCOMPARE(framing.timeUp(6000).step, Step::Drop);
}

// No application object is created: nothing here needs an event loop, since time and bytes are
// passed in by hand.
QTEST_APPLESS_MAIN(RequestFramingTest)
#include "request_framing_test.moc"
