#include "relayd/mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/system_text.h"
#include "platform/socket_failure.h"
#include "relayd/journal.h"

namespace relay::relayd {

namespace {

// At least once: a message may arrive twice. Used for the will, publications and subscriptions
// alike.
constexpr int kQos = 1;
constexpr int kMiscIntervalMs = 1000;
constexpr int kMostPacketsAtOnce = 64;

QString reasonOf(int rc) {
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The words of an MQTT 5 reason code (a CONNACK's).
QString reasonCodeOf(int code) {
    return QString::fromUtf8(mosquitto_reason_string(code));
}

struct PropertiesDeleter {
    void operator()(mosquitto_property* list) const { mosquitto_property_free_all(&list); }
};
using Properties = std::unique_ptr<mosquitto_property, PropertiesDeleter>;

}  // namespace

MqttClient::MqttClient(const MqttConfig& config, const QByteArray& password,
                       const QString& clientId, const Will& will, QObject* parent)
    : QObject(parent), config_(config), clientId_(clientId) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    mosq_ = mosquitto_new(clientId.toUtf8().constData(), false, this);
    if (mosq_ == nullptr || !configure(password, will)) {
        say(QStringLiteral("mqtt: %1: o cliente MQTT não pôde ser criado").arg(clientId));
    }
}

// The client's five timers are QBasicTimers, each a timer id on this object: relayd has a
// client per board, and a QTimer is an object with a connection of its own. A single-shot
// one is stopped before its work, as a QTimer would be.
void MqttClient::timerEvent(QTimerEvent* event) {
    const int id = event->timerId();
    if (id == misc_.timerId()) {
        handled(mosquitto_loop_misc(mosq_), "keepalive");
        watchSocket();
    } else if (id == retry_.timerId()) {
        retry_.stop();
        tryConnect();
    } else if (id == handshakePace_.timerId()) {
        handshakePace_.stop();
        watchSocket();
    } else if (id == finishBound_.timerId()) {
        finishBound_.stop();
        unacknowledged_ = 0;
        endIfSent();
    } else if (id == connectBound_.timerId()) {
        connectBound_.stop();
        lose(QStringLiteral("o broker não aceitou a conexão em %1 ms")
                 .arg(kMostConnectWait.count()));
    } else {
        QObject::timerEvent(event);
    }
}

MqttClient::~MqttClient() {
    // A client deleted while connected (one still waiting in finishOnceSent() when relayd
    // ends) disconnects cleanly: else the broker would publish its last will.
    if (!finished_) {
        finish();
    }
    reader_.reset();
    writer_.reset();
    if (mosq_ != nullptr) {
        mosquitto_destroy(mosq_);
    }
}

bool MqttClient::configure(const QByteArray& password, const Will& will) {
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_v5_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_message_v5_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_publish_v5_callback_set(mosq_, &MqttClient::onPublish);
    if (!keepConnectProperties()) {
        return false;
    }
    const QByteArray willTopic = will.topic.toUtf8();
    if (mosquitto_will_set(mosq_, willTopic.constData(), static_cast<int>(will.payload.size()),
                           will.payload.constData(), kQos, true) != MOSQ_ERR_SUCCESS) {
        return false;
    }
    if (!config_.user.isEmpty() &&
        mosquitto_username_pw_set(mosq_, config_.user.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.constData()) !=
            MOSQ_ERR_SUCCESS) {
        return false;
    }
    if (config_.usesTls()) {
        const QByteArray ca = config_.caFile.toLocal8Bit();
        const QByteArray cert = config_.certFile.toLocal8Bit();
        const QByteArray key = config_.keyFile.toLocal8Bit();
        const int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr,
                                         cert.isEmpty() ? nullptr : cert.constData(),
                                         key.isEmpty() ? nullptr : key.constData(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            say(QStringLiteral("mqtt: TLS: %1").arg(reasonOf(rc)));
            return false;
        }
    }
    return true;
}

// The CONNECT's properties: the packet bound and the session's expiry. libmosquitto keeps
// the properties given to mosquitto_connect_bind_v5() with the handle and sends them in the
// CONNECT of every later connection, mosquitto_connect_async()'s included, but takes them only
// in that call, which connects blocking. So they are given here to a call that refuses at once
// (port -1, before any socket), once; the non-blocking connects that follow carry them.
bool MqttClient::keepConnectProperties() {
    mosquitto_property* list = nullptr;
    if (mosquitto_property_add_int32(&list, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMostPacketBytes) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_property_add_int32(&list, MQTT_PROP_SESSION_EXPIRY_INTERVAL,
                                     kSessionExpirySeconds) != MOSQ_ERR_SUCCESS) {
        mosquitto_property_free_all(&list);
        return false;
    }
    const Properties properties(list);
    return mosquitto_connect_bind_v5(mosq_, "localhost", -1, kKeepaliveSeconds, nullptr,
                                     properties.get()) == MOSQ_ERR_INVAL;
}

void MqttClient::start() {
    if (mosq_ == nullptr) {
        return;
    }
    misc_.start(kMiscIntervalMs, this);
    tryConnect();
}

void MqttClient::finish() {
    finished_ = true;
    retry_.stop();
    misc_.stop();
    connectBound_.stop();
    handshakePace_.stop();
    if (mosq_ != nullptr && connected_) {
        // What is queued (the last "offline") goes out before the DISCONNECT.
        for (int i = 0; i < kMostPacketsAtOnce && mosquitto_want_write(mosq_); ++i) {
            if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
        mosquitto_disconnect(mosq_);
        mosquitto_loop_write(mosq_, 1);
    }
    connected_ = false;
    reader_.reset();
    writer_.reset();
    socket_ = -1;
}

void MqttClient::finishOnceSent(std::chrono::milliseconds bound) {
    finishing_ = true;
    if (!connected_) {
        unacknowledged_ = 0;
    }
    finishBound_.start(static_cast<int>(bound.count()), this);
    QTimer::singleShot(0, this, &MqttClient::endIfSent);
}

void MqttClient::endIfSent() {
    if (!finishing_ || finished_ || unacknowledged_ > 0) {
        return;
    }
    finishBound_.stop();
    finish();
    emit ended();
}

void MqttClient::tryConnect() {
    if (finished_) {
        return;
    }
    const int rc = mosquitto_connect_async(mosq_, config_.host.toUtf8().constData(), config_.port,
                                           kKeepaliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
        lose(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : reasonOf(rc));
        return;
    }
    connectBound_.start(static_cast<int>(kMostConnectWait.count()), this);
    watchSocket();
}

// Before the broker's acceptance, with TLS: a socket that failed or was closed ends the
// attempt (the TLS library would only try its handshake again).
bool MqttClient::handshakeFailed() {
    if (connected_ || !config_.usesTls() || socket_ < 0) {
        return false;
    }
    const QString failure = relay::platform::socketFailure(socket_);
    if (failure.isEmpty()) {
        return false;
    }
    lose(QStringLiteral("TLS: %1").arg(failure));
    return true;
}

// Before the broker's acceptance, with TLS: the socket is not looked at again before
// kHandshakePace has passed.
void MqttClient::paceHandshake() {
    if (!connected_ && config_.usesTls() && socket_ >= 0) {
        handshakePace_.start(static_cast<int>(kHandshakePace.count()), this);
    }
}

void MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain) {
    if (!connected_) {
        return;
    }
    const QByteArray name = topic.toUtf8();
    const int rc =
        mosquitto_publish(mosq_, nullptr, name.constData(), static_cast<int>(payload.size()),
                          payload.constData(), kQos, retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++unacknowledged_;
    }
    handled(rc, "publish");
    watchSocket();
}

void MqttClient::subscribe(const QString& filter) {
    if (!connected_) {
        return;
    }
    handled(mosquitto_subscribe_v5(mosq_, nullptr, filter.toUtf8().constData(), kQos,
                                   MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr),
            "subscribe");
    watchSocket();
}

// A result of the library: anything but success means that the connection is gone (the
// library has closed its socket, or will at the next call).
void MqttClient::handled(int rc, const char* what) {
    if (rc == MOSQ_ERR_SUCCESS || finished_) {
        return;
    }
    if (rc == MOSQ_ERR_NO_CONN && !connected_ && retry_.isActive()) {
        return;  // already lost and waiting
    }
    lose(QStringLiteral("%1: %2").arg(
        QString::fromLatin1(what),
        rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno)) : reasonOf(rc)));
}

void MqttClient::lose(const QString& reason) {
    if (finishing_) {
        unacknowledged_ = 0;  // nothing more will be acknowledged on this connection
        QTimer::singleShot(0, this, &MqttClient::endIfSent);
    }
    const bool was = connected_;
    connected_ = false;
    connectBound_.stop();
    handshakePace_.stop();
    if (mosquitto_socket(mosq_) >= 0) {
        mosquitto_disconnect(mosq_);
    }
    reader_.reset();
    writer_.reset();
    socket_ = -1;
    if (was) {
        countSession();
    }
    // Every failure while the wait still grows, then only a new reason: a broker that stays
    // away costs the journal a line, not one every kLastRetry.
    if (was || reason != lastFailure_ || retryWait_ < kLastRetry) {
        say(link::withSystemText(
            QStringLiteral("mqtt: %1: sem conexão com %2:%3; nova tentativa em %4 ms")
                .arg(clientId_, config_.host)
                .arg(config_.port)
                .arg(retryWait_.count()),
            reason));
    }
    lastFailure_ = reason;
    if (was) {
        emit disconnected();
    }
    scheduleRetry();
}

// A connection that lasted starts the waits again from the first; one dropped soon after
// the broker accepted it is counted, and a run of them named as a shared client id.
void MqttClient::countSession() {
    if (session_.isValid() && session_.elapsed() >= kSteadySession.count()) {
        shortSessions_ = 0;
        retryWait_ = kFirstRetry;
        return;
    }
    if (++shortSessions_ == kShortSessionsForCollision) {
        say(QStringLiteral(
                "mqtt: %1: o broker fechou %2 conexões seguidas logo depois de aceitá-las; "
                "outro cliente pode estar usando o mesmo client_id")
                .arg(clientId_)
                .arg(shortSessions_));
    }
}

void MqttClient::scheduleRetry() {
    if (finished_ || retry_.isActive()) {
        return;
    }
    retry_.start(static_cast<int>(retryWait_.count()), this);
    retryWait_ = std::min(retryWait_ * 2, kLastRetry);
}

// Follows the library's socket: a new one after each connection, none while down.
// While waiting to try again, nothing is watched: the library closes the socket of a lost
// connection only at the next attempt, and a dead socket is always readable.
void MqttClient::watchSocket() {
    if (finished_ || mosq_ == nullptr) {
        return;
    }
    if (retry_.isActive()) {
        reader_.reset();
        writer_.reset();
        socket_ = -1;
        return;
    }
    const int socket = mosquitto_socket(mosq_);
    if (socket != socket_) {
        reader_.reset();
        writer_.reset();
        socket_ = socket;
        if (socket >= 0) {
            reader_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
            connect(reader_.get(), &QSocketNotifier::activated, this, &MqttClient::readable);
            writer_ = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
            connect(writer_.get(), &QSocketNotifier::activated, this, &MqttClient::writable);
        }
    }
    const bool paused = handshakePace_.isActive();
    if (reader_) {
        reader_->setEnabled(!paused);
    }
    if (writer_) {
        writer_->setEnabled(!paused && mosquitto_want_write(mosq_));
    }
}

void MqttClient::readable() {
    if (handshakeFailed()) {
        return;
    }
    handled(mosquitto_loop_read(mosq_, kMostPacketsAtOnce), "leitura");
    paceHandshake();
    watchSocket();
}

void MqttClient::writable() {
    if (handshakeFailed()) {
        return;
    }
    handled(mosquitto_loop_write(mosq_, kMostPacketsAtOnce), "escrita");
    paceHandshake();
    watchSocket();
}

void MqttClient::onConnect(mosquitto*, void* self, int rc, int /*flags*/,
                           const mosquitto_property*) {
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        client->lose(QStringLiteral("o broker recusou: %1").arg(reasonCodeOf(rc)));
        return;
    }
    client->connected_ = true;
    client->connectBound_.stop();
    client->handshakePace_.stop();
    client->session_.start();
    client->lastFailure_.clear();
    say(QStringLiteral("mqtt: %1: conectado a %2:%3")
            .arg(client->clientId_, client->config_.host)
            .arg(client->config_.port));
    emit client->connected();
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->finished_) {
        return;
    }
    // The socket is closed already; watching it again drops the notifiers.
    QTimer::singleShot(0, client, [client, rc] {
        if (!client->retry_.isActive()) {
            client->lose(rc == 0 ? QStringLiteral("desconectado") : reasonOf(rc));
        }
    });
}

void MqttClient::onPublish(mosquitto*, void* self, int /*mid*/, int /*reasonCode*/,
                           const mosquitto_property*) {
    auto* client = static_cast<MqttClient*>(self);
    client->unacknowledged_ = std::max(0, client->unacknowledged_ - 1);
    if (client->finishing_ && client->unacknowledged_ == 0) {
        // Not inside the library's read: finish() writes and disconnects.
        QTimer::singleShot(0, client, &MqttClient::endIfSent);
    }
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property*) {
    auto* client = static_cast<MqttClient*>(self);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    const QString topic = QString::fromUtf8(message->topic);
    const bool retained = message->retain;
    // From the event loop, once the library's read has returned: its calls are not
    // re-entrant, and a message can set off a board's write that runs a nested event loop,
    // in which this socket is read again.
    QMetaObject::invokeMethod(
        client,
        [client, topic, payload, retained] {
            emit client->messageReceived(topic, payload, retained);
        },
        Qt::QueuedConnection);
}

}  // namespace relay::relayd
