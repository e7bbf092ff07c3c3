/*
 * Follows the bytes of one connection through the states Between, Head and Body, and tells the
 * caller after each read what to do with it. received() gathers a head up to its empty line,
 * endHead() judges it and learns the body's length, and endRequest() counts the request as waiting
 * for an answer. The caller must report each answer through answering() and call timeUp() when
 * deadline() falls due, because the waiting count and the stored times decide what is accepted
 * next and when the connection ends. Once the state is Ended, no call leaves it.
 */
#include "relayd/request_framing.h"

#include <QList>
#include <algorithm>

namespace relay::relayd {
namespace {

bool lineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Where the head ends (just past its empty line) in `head`, searching from `from`; -1 when
// it has not ended yet. A line may end in CRLF or in LF alone.
qsizetype headEnd(const QByteArray& head, qsizetype from) {
    // The scan starts at 1 or later because each '\n' is judged by the bytes before it. In
    // "A\r\n\r\n" the '\n' at index 4 follows '\r' at 3 and '\n' at 2, so the head ends at 5.
    for (qsizetype i = std::max<qsizetype>(from, 1); i < head.size(); ++i) {
        if (head[i] != '\n') {
            continue;
        }
        if (head[i - 1] == '\n') {
            return i + 1;
        }
        if (i >= 2 && head[i - 1] == '\r' && head[i - 2] == '\n') {
            return i + 1;
        }
    }
    return -1;
}

// Eighteen digits always fit a qint64, so the later toLongLong() cannot overflow. An empty text
// and a sign are rejected too.
bool digitsOnly(const QByteArray& text) {
    return !text.isEmpty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

QList<QByteArray> tokens(const QByteArray& value) {
    QList<QByteArray> found;
    for (const QByteArray& part : value.split(',')) {
        found.append(part.trimmed().toLower());
    }
    return found;
}

// What the head's header lines say about framing and the connection.
struct HeadFacts {
    qint64 length = 0;
    bool lengthSeen = false;
    bool lengthBad = false;
    bool lengthsDiffer = false;
    bool transferEncoding = false;
    bool close = false;
    bool keepAlive = false;
    bool connectionUpgrade = false;
    bool webSocket = false;
};

void readLength(const QByteArray& value, HeadFacts& facts) {
    // A list of equal lengths counts as one: "5, 5" is 5, while "5, 6" sets lengthsDiffer. As
    // facts is shared by all header lines, two separate Content-Length lines are compared in the
    // same way.
    for (const QByteArray& part : tokens(value)) {
        if (!digitsOnly(part)) {
            facts.lengthBad = true;
            return;
        }
        const qint64 length = part.toLongLong();
        if (facts.lengthSeen && length != facts.length) {
            facts.lengthsDiffer = true;
        }
        facts.length = length;
        facts.lengthSeen = true;
    }
}

void readHeader(const QByteArray& name, const QByteArray& value, HeadFacts& facts) {
    if (name == "content-length") {
        readLength(value, facts);
    } else if (name == "transfer-encoding") {
        facts.transferEncoding = true;
    } else if (name == "connection") {
        for (const QByteArray& token : tokens(value)) {
            // The flags are or-ed in, so a later Connection line adds to an earlier one instead of
            // replacing it.
            facts.close |= token == "close";
            facts.keepAlive |= token == "keep-alive";
            facts.connectionUpgrade |= token == "upgrade";
        }
    } else if (name == "upgrade") {
        facts.webSocket |= tokens(value).contains("websocket");
    }
}

HeadFacts headFacts(const QList<QByteArray>& lines) {
    HeadFacts facts;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            readHeader(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed(),
                       facts);
        }
    }
    return facts;
}

}  // namespace

RequestFraming::RequestFraming(const FramingLimits& limits, qint64 nowMs)
    : limits_(limits), idleSince_(nowMs) {}

RequestFraming::Decision RequestFraming::received(QByteArrayView bytes, qint64 nowMs,
                                                  qint64 unreadOutput) {
    if (state_ == State::Ended || closing_) {
        return {Step::Discard, 0, {}};
    }
    // Tells whether a request ended within this very read, which is what separates a second
    // request sent too early from one that comes in a later read.
    bool endedHere = false;
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (state_ == State::Between) {
            // Line ends between requests do not start one, so they leave the state and the request
            // clock alone.
            if (lineEnd(bytes[at])) {
                ++at;
                continue;
            }
            if (endedHere) {
                return refuse(400, QStringLiteral("um pedido por vez: espere a resposta antes "
                                                  "de enviar o próximo"));
            }
            // The earlier request was already passed on and still gets its answer; just the new
            // bytes are thrown away, and closing_ makes later reads end the same way.
            if (waiting_ > 0) {
                closing_ = true;
                return {Step::Discard, 0, {}};
            }
            if (unreadOutput > limits_.mostUnread) {
                state_ = State::Ended;
                return {Step::Drop, 0, {}};
            }
            state_ = State::Head;
            // Set once, at the first byte of the request, and not moved by later reads, so slow
            // sending does not extend the time allowed.
            requestStart_ = nowMs;
        }
        if (state_ == State::Head) {
            const qsizetype before = head_.size();
            head_.append(bytes.sliced(at).toByteArray());
            // The end may straddle two reads, so the new bytes are appended before searching.
            // Starting near the old end spares a rescan of the whole head on each small read.
            const qsizetype end = headEnd(head_, before - 2);
            if (end < 0) {
                // Checked while the head is still incomplete, so that a head without an end cannot
                // grow in memory without bound.
                if (head_.size() > limits_.mostHead) {
                    return refuse(431, QStringLiteral("o cabeçalho do pedido passa de %1 bytes")
                                           .arg(limits_.mostHead));
                }
                return {Step::Pass, 0, {}};
            }
            // Only the part of the head that came in this read is consumed: with 10 bytes held
            // before and an end at 14, at advances by 4. truncate() then drops the bytes after the
            // head, which the loop counts as body or as a new request.
            at += end - before;
            head_.truncate(end);
            if (end > limits_.mostHead) {
                return refuse(431, QStringLiteral("o cabeçalho do pedido passa de %1 bytes")
                                       .arg(limits_.mostHead));
            }
            const Decision decision = endHead(nowMs);
            if (decision.step != Step::Pass) {
                return decision;
            }
            // A request without a body is already over when endHead() returns.
            endedHere = state_ == State::Between;
            continue;
        }
        const qint64 taken = std::min<qint64>(bodyLeft_, bytes.size() - at);
        at += taken;
        bodyLeft_ -= taken;
        if (bodyLeft_ == 0) {
            endRequest(nowMs);
            endedHere = true;
        }
    }
    return {Step::Pass, 0, {}};
}

RequestFraming::Decision RequestFraming::endHead(qint64 nowMs) {
    // With every '\r' removed, CRLF and bare LF heads give the same lines; trimming first keeps
    // the closing empty line out of the list.
    const QList<QByteArray> lines = head_.trimmed().replace("\r", "").split('\n');
    const HeadFacts facts = headFacts(lines);
    // Tested before the length, so a request carrying both headers is refused whatever its
    // Content-Length says.
    if (facts.transferEncoding) {
        return refuse(411, QStringLiteral("Transfer-Encoding não é aceito: envie o corpo com "
                                          "Content-Length"));
    }
    if (facts.lengthBad || facts.lengthsDiffer) {
        return refuse(400, QStringLiteral("Content-Length inválido"));
    }
    if (facts.length > limits_.mostBody) {
        return refuse(413,
                      QStringLiteral("o corpo do pedido passa de %1 bytes").arg(limits_.mostBody));
    }
    // Both headers are needed for a WebSocket. The caller has to stop passing bytes here
    // afterwards, since received() answers Discard once Ended.
    if (facts.webSocket && facts.connectionUpgrade) {
        state_ = State::Ended;
        return {Step::Handover, 0, {}};
    }
    // HTTP/1.0 closes unless keep-alive is asked for; other versions close just on an explicit
    // "close".
    const bool http10 = lines.value(0).trimmed().endsWith("HTTP/1.0");
    closing_ = facts.close || (http10 && !facts.keepAlive);
    bodyLeft_ = facts.length;
    if (bodyLeft_ == 0) {
        endRequest(nowMs);
    } else {
        state_ = State::Body;
    }
    return {Step::Pass, 0, {}};
}

void RequestFraming::endRequest(qint64 nowMs) {
    state_ = State::Between;
    head_ = QByteArray();
    // While this count is above zero deadline() gives -1, so a slow answer does not let the
    // connection time out as idle.
    ++waiting_;
    idleSince_ = nowMs;
}

RequestFraming::Decision RequestFraming::refuse(int status, const QString& message) {
    state_ = State::Ended;
    closing_ = true;
    head_ = QByteArray();
    return {Step::Refuse, status, message};
}

void RequestFraming::answering(qint64 nowMs) {
    // The floor of zero keeps a surplus call from hiding a later request. Idle time restarts here:
    // with the default limits, an answer begun at 5000 that leaves none waiting puts the deadline
    // at 65000.
    waiting_ = std::max(0, waiting_ - 1);
    idleSince_ = nowMs;
}

RequestFraming::Decision RequestFraming::timeUp(qint64 nowMs) {
    const qint64 due = deadline();
    // The deadline is worked out afresh, so a timer that fires early, or after the state has
    // changed, does nothing.
    if (due < 0 || nowMs < due) {
        return {Step::Pass, 0, {}};
    }
    if (state_ == State::Head || state_ == State::Body) {
        return refuse(
            408, QStringLiteral("o pedido não chegou inteiro em %1 ms").arg(limits_.requestMs));
    }
    // Between requests there is nothing to answer, so the idle connection is dropped without a
    // status.
    state_ = State::Ended;
    return {Step::Drop, 0, {}};
}

qint64 RequestFraming::deadline() const {
    switch (state_) {
        case State::Head:
        case State::Body:
            return requestStart_ + limits_.requestMs;
        case State::Between:
            return waiting_ > 0 ? -1 : idleSince_ + limits_.idleMs;
        case State::Ended:
            break;
    }
    return -1;
}

}  // namespace relay::relayd
