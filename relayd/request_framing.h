#pragma once
// The heads of the HTTP requests on one connection, framed with no socket and no timer:
// the bytes of each read go in with the moment they were read (and how much of relayd's
// output the peer has left unread), answers go in as they begin, and out come decisions:
// let the HTTP server read the bytes, discard them, refuse the request, drop the connection,
// or hand it over as a WebSocket. Nothing else of a request is parsed here: the HTTP server
// (Qt HttpServer) parses and answers; this only finds where each request ends and enforces
// the bounds that server lacks.
//
// Rules:
// - A head (request line and header lines, up to the empty line) holds at most mostHead
//   bytes; a longer one is refused (431). Empty lines before a request are skipped.
// - A request's body is its Content-Length: a value that is not a number, two values that
//   differ, or one over mostBody is refused (400, 413); Transfer-Encoding is refused (411),
//   as every body of the API is small.
// - A request (head and body) must arrive whole within requestMs of its first byte, however
//   slowly it trickles (408); a connection that asks nothing and waits for no answer closes
//   after idleMs.
// - One request at a time: a request whose bytes share a read with the end of the one
//   before is refused, carrying out neither (the HTTP server would take both reads as one);
//   bytes that arrive while an answer is still due are discarded, and the connection closes
//   once its answers are given, so no answer is ever lost or given out of order.
// - "Connection: close" (or HTTP/1.0 without keep-alive) closes the connection after the
//   answer; nothing read after such a request is carried out.
// - A new request while more than mostUnread bytes of earlier answers wait unread drops the
//   connection: a peer that never reads cannot make relayd queue answers without end.
// - A head that asks for a WebSocket hands the connection over: its frames are no longer
//   framed here.
//
// Times are milliseconds on a clock that never goes back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace relay::relayd {

struct FramingLimits {
    qsizetype mostHead = 8192;
    qint64 mostBody = 4096;
    qint64 mostUnread = 1 << 20;
    qint64 requestMs = 10000;
    qint64 idleMs = 60000;
};

class RequestFraming {
public:
    enum class Step {
        Pass,      // the HTTP server reads the bytes
        Discard,   // the bytes are read and thrown away; the connection closes after its answers
        Refuse,    // answer `status` with `message`, carry nothing more out, close
        Drop,      // close at once, answering nothing
        Handover,  // a WebSocket: the server reads the bytes and the connection is no longer framed
    };
    struct Decision {
        Step step = Step::Pass;
        int status = 0;
        QString message;
    };

    RequestFraming(const FramingLimits& limits, qint64 nowMs);

    Decision received(QByteArrayView bytes, qint64 nowMs, qint64 unreadOutput);
    // An answer has begun for the oldest request waiting for one.
    void answering(qint64 nowMs);
    // Called at deadline(): a request that has not arrived whole, or a connection idle.
    Decision timeUp(qint64 nowMs);

    // When timeUp() is next due; -1 for never (an answer is due, or the connection ended).
    qint64 deadline() const;
    // Requests received whole that wait for their answer.
    int waiting() const { return waiting_; }
    // Whether the connection closes once those answers are given.
    bool closing() const { return closing_; }
    // Since when the connection has neither received a request whole nor been accepted:
    // the longest such one is the first to give way to a new connection.
    qint64 idleSince() const { return idleSince_; }

private:
    enum class State { Between, Head, Body, Ended };

    Decision endHead(qint64 nowMs);
    void endRequest(qint64 nowMs);
    Decision refuse(int status, const QString& message);

    FramingLimits limits_;
    State state_ = State::Between;
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    qint64 requestStart_ = 0;
    qint64 idleSince_ = 0;
    int waiting_ = 0;
    bool closing_ = false;
    bool upgrade_ = false;
};

}  // namespace relay::relayd
