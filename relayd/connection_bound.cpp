#include "relayd/connection_bound.h"

#include <QTcpSocket>
#include <algorithm>
#include <utility>

#include "platform/freed_memory.h"
#include "relayd/api_json.h"

namespace relay::relayd {

using Step = RequestFraming::Step;

// One connection's socket, framed by the gate: every read is shown to the framing before
// the HTTP server reads it, and every write of the server is the beginning of an answer.
class GatedSocket : public QTcpSocket {
public:
    // `clock` is the gate's, copied: every socket's times are on the one clock.
    GatedSocket(ConnectionBound& gate, const FramingLimits& limits, const QElapsedTimer& clock)
        : QTcpSocket(&gate), gate_(&gate), clock_(clock), framing_(limits, clock.elapsed()) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { apply(framing_.timeUp(now())); });
    }

    // The socket's base class still signals its end once this part is gone: the HTTP
    // server's handlers must run then (they free its request), the gate's must not.
    ~GatedSocket() override {
        disconnect(reading_);
        disconnect(ending_);
    }

    // Connected before the HTTP server connects its own reader.
    void watch() {
        reading_ = connect(this, &QTcpSocket::readyRead, this, [this] {
            apply(framing_.received(peek(bytesAvailable()), now(), bytesToWrite()));
        });
        ending_ = connect(this, &QTcpSocket::disconnected, this, [this] {
            if (handedOver_) {
                return;  // the WebSocket owns it now
            }
            deadline_.stop();
            leaveGate();
            deleteLater();
        });
        rearm();
    }

    bool refused() const { return refused_; }
    bool closing() const { return framing_.closing(); }
    qint64 idleSince() const { return framing_.idleSince(); }
    bool answerDue() const { return framing_.waiting() > 0; }
    void leftByGate() { gate_ = nullptr; }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (handedOver_) {
            return writeToWebSocket(data, size);
        }
        if (!gateWriting_ && !answerOpen_) {
            answerBegins();
        }
        return QTcpSocket::writeData(data, size);
    }

private:
    qint64 now() const { return clock_.elapsed(); }

    void rearm() {
        const qint64 due = framing_.deadline();
        if (due < 0) {
            deadline_.stop();
        } else {
            deadline_.start(static_cast<int>(std::clamp<qint64>(due - now(), 0, 1 << 30)));
        }
    }

    void apply(const RequestFraming::Decision& decision) {
        switch (decision.step) {
            case Step::Pass:
                break;
            case Step::Discard:
                refused_ = true;
                readAll();
                closeIfAnswered();
                break;
            case Step::Refuse:
                refused_ = true;
                readAll();
                answerRefusal(decision.status, decision.message);
                break;
            case Step::Drop:
                refused_ = true;
                readAll();
                abort();
                return;
            case Step::Handover:
                handedOver_ = true;
                deadline_.stop();
                leaveGate();
                return;
        }
        rearm();
    }

    // A WebSocket's output, its pongs too (Qt answers each ping by itself, unasked), is
    // bounded like an HTTP connection's: past the bound the peer is dropped, from the loop's
    // next turn, as this may run inside the WebSocket's own reading.
    qint64 writeToWebSocket(const char* data, qint64 size) {
        if (overflowed_) {
            return size;
        }
        if (bytesToWrite() + size > kMostWebSocketUnread) {
            overflowed_ = true;
            QMetaObject::invokeMethod(
                this, [this] { abort(); }, Qt::QueuedConnection);
            return size;
        }
        return QTcpSocket::writeData(data, size);
    }

    // An answer is written in one go, from the loop's current turn: it has ended once the
    // loop turns again.
    void answerBegins() {
        answerOpen_ = true;
        framing_.answering(now());
        QMetaObject::invokeMethod(
            this,
            [this] {
                answerOpen_ = false;
                closeIfAnswered();
                rearm();
            },
            Qt::QueuedConnection);
    }

    void closeIfAnswered() {
        if (framing_.closing() && framing_.waiting() == 0 && !answerOpen_) {
            disconnectFromHost();
        }
    }

    void answerRefusal(int status, const QString& message) {
        const QByteArray body = errorDocument(message);
        gateWriting_ = true;
        write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body);
        gateWriting_ = false;
        deadline_.stop();
        disconnectFromHost();
    }

    static QByteArray reasonPhrase(int status) {
        switch (status) {
            case 400:
                return "Bad Request";
            case 408:
                return "Request Timeout";
            case 411:
                return "Length Required";
            case 413:
                return "Payload Too Large";
            case 431:
                return "Request Header Fields Too Large";
            default:
                return "Error";
        }
    }

    // The gate is gone while its children are deleted: a socket closed then tells nobody.
    void leaveGate() {
        if (!gate_.isNull()) {
            gate_->forget(this);
        }
    }

    QPointer<ConnectionBound> gate_;
    QMetaObject::Connection reading_;
    QMetaObject::Connection ending_;
    const QElapsedTimer clock_;
    RequestFraming framing_;
    QTimer deadline_;
    bool refused_ = false;
    bool handedOver_ = false;
    bool gateWriting_ = false;
    bool answerOpen_ = false;
    bool overflowed_ = false;
};

namespace {

qint64 fromEnvironment(const char* name, qint64 fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

ConnectionBound::ConnectionBound(QObject* parent) : QTcpServer(parent) {
    limits_.mostHead = kMostHead;
    limits_.mostBody = kMostBody;
    limits_.mostUnread = kMostUnread;
    limits_.requestMs = fromEnvironment("RELAYD_REQUEST_TIMEOUT_MS", kRequestTimeoutMs);
    limits_.idleMs = fromEnvironment("RELAYD_IDLE_TIMEOUT_MS", kIdleTimeoutMs);
    clock_.start();
    // Connections the system accepts on relayd's behalf before relayd takes them: room for a
    // whole wave of them, so that a client arriving in a flood is not dropped by the system
    // (and made to wait for its own retry, a second later) before the gate can judge it.
    setListenBacklogSize(kMostConnections + kMostEventClients);
    memoryReturn_.setSingleShot(true);
    memoryReturn_.setInterval(100);
    connect(&memoryReturn_, &QTimer::timeout, this, [] { platform::returnFreedMemory(); });
}

// The sockets are children, deleted after the members are gone: none may reach back.
ConnectionBound::~ConnectionBound() {
    for (const QPointer<GatedSocket>& socket : std::as_const(sockets_)) {
        if (!socket.isNull()) {
            socket->leftByGate();
        }
    }
}

bool ConnectionBound::refused(const QObject* socket) {
    const auto* gated = dynamic_cast<const GatedSocket*>(socket);
    return gated != nullptr && gated->refused();
}

bool ConnectionBound::closing(const QObject* socket) {
    const auto* gated = dynamic_cast<const GatedSocket*>(socket);
    return gated != nullptr && gated->closing();
}

void ConnectionBound::incomingConnection(qintptr descriptor) {
    makeRoom();
    auto* socket = new GatedSocket(*this, limits_, clock_);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->watch();
    sockets_.append(socket);
    addPendingConnection(socket);
}

// At the cap, the connection that has waited longest without a request gives way; one
// whose command's answer is still due only when every one is such.
void ConnectionBound::makeRoom() {
    sockets_.removeAll(nullptr);
    if (sockets_.size() < kMostConnections) {
        return;
    }
    const auto oldest =
        std::min_element(sockets_.begin(), sockets_.end(), [](const auto& a, const auto& b) {
            return std::pair(a->answerDue(), a->idleSince()) <
                   std::pair(b->answerDue(), b->idleSince());
        });
    GatedSocket* victim = *oldest;
    forget(victim);
    victim->abort();
    victim->deleteLater();
}

void ConnectionBound::forget(GatedSocket* socket) {
    if (sockets_.removeAll(socket) > 0) {
        returnMemorySoon();
    }
}

void ConnectionBound::returnMemorySoon() {
    if (!memoryReturn_.isActive()) {
        memoryReturn_.start();
    }
}

}  // namespace relay::relayd
