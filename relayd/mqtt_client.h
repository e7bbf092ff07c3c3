#pragma once
// One connection to an MQTT broker through libmosquitto, driven by Qt's event loop on
// relayd's one thread, beside the boards' exchanges: the library's socket (mosquitto_socket)
// is watched by a QSocketNotifier for reading and, while the library has bytes waiting to go
// out (mosquitto_want_write), one for writing; a timer calls mosquitto_loop_misc for the
// keepalive pings. No thread of the library's own runs, so callbacks and signals come in the event
// loop like every other event of relayd.
//
// start() connects without blocking. A connection that fails or is lost is tried again
// after a wait that starts at kFirstRetry and doubles up to kLastRetry; the wait goes back to
// kFirstRetry once a connection has lasted kSteadySession. connected() comes at each
// acceptance, so that the owner subscribes and publishes its retained topics again. The will
// (a topic and its payload, retained) is left with the broker at every connection. An attempt
// that has not been accepted within kMostConnectWait is given up and waited for like any
// failure; so is one whose socket failed or was closed during the TLS handshake (asked of
// the socket itself, platform/socket_failure.h). The TLS library takes such a socket for "try
// again", and a dead socket is always readable: so until the broker has accepted a TLS
// connection, its socket is looked at no more often than every kHandshakePace, and where the
// system cannot say that a socket is dead, kMostConnectWait ends the attempt.
//
// A broker closes a connection when another client connects with the same client id: two
// relayd sharing one would take the connection from each other at every retry. The client
// says so in the log when kShortSessionsForCollision connections in a row were dropped before
// kSteadySession; the retry wait then keeps growing instead of starting again at kFirstRetry.
//
// MQTT 5. The CONNECT carries a Maximum Packet Size of kMostPacketBytes: the broker never
// hands this client a larger packet (it drops such a message for this client alone), so a
// huge payload published on a set topic is never read into memory. Subscriptions are made
// with "retain as published", so that a delivered message's retain flag says whether it was
// published retained, live or at subscription.
//
// Sessions are kept (clean start off, one fixed client id, a session expiry of
// kSessionExpirySeconds), and subscriptions and publications use QoS 1. What the broker then
// guarantees: a message published at QoS 1 or more to a topic this client subscribed to is
// stored for it while it is away (up to the session's expiry) and handed over when it comes
// back (across a broker restart too, when the broker persists its
// sessions); within one connection each message is handed over once; it is handed over again
// only when a connection broke before the client's acknowledgement reached the broker, and
// libmosquitto acknowledges as soon as it has read the message, so only a connection lost in
// that instant can repeat one. A message published while no session exists (the broker was
// restarted without persistence and this client has not subscribed again yet, or the session
// expired) reaches no one.
//
// finish() disconnects cleanly (the broker then drops the will) after what is queued is
// written. Errors go to relayd's log (journal.h), each line starting "mqtt: ".

#include <QBasicTimer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

#include "relayd/mqtt_config.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;
typedef struct mqtt5__property mosquitto_property;

namespace relay::relayd {

class MqttClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLastRetry{30000};
    static constexpr std::chrono::milliseconds kMostConnectWait{10000};
    static constexpr std::chrono::milliseconds kHandshakePace{10};
    static constexpr std::chrono::milliseconds kSteadySession{10000};
    static constexpr int kShortSessionsForCollision = 3;
    static constexpr int kKeepaliveSeconds = 30;
    static constexpr int kMostPacketBytes = 8192;
    static constexpr int kSessionExpirySeconds = 3600;

    struct Will {
        QString topic;
        QByteArray payload;
    };

    MqttClient(const MqttConfig& config, const QByteArray& password, const QString& clientId,
               const Will& will, QObject* parent = nullptr);
    ~MqttClient() override;

    void start();
    void finish();
    // finish() once the broker has acknowledged every message published so far (so that a
    // departing board's last messages are all in before its DISCONNECT), or after `bound`,
    // or at once when not connected; ended() then comes from the event loop.
    void finishOnceSent(std::chrono::milliseconds bound);
    bool isConnected() const { return connected_; }

    // QoS 1. While not connected nothing is sent: the owner publishes its retained topics
    // again at the next connected().
    void publish(const QString& topic, const QByteArray& payload, bool retain);
    void subscribe(const QString& filter);

signals:
    void connected();
    void disconnected();
    void ended();  // after finishOnceSent()
    // From the event loop after the library's read has returned, never inside it.
    void messageReceived(const QString& topic, const QByteArray& payload, bool retained);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    static void onConnect(mosquitto*, void* self, int rc, int flags, const mosquitto_property*);
    static void onDisconnect(mosquitto*, void* self, int rc, const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*);
    static void onPublish(mosquitto*, void* self, int mid, int reasonCode,
                          const mosquitto_property*);
    void endIfSent();

    bool configure(const QByteArray& password, const Will& will);
    bool keepConnectProperties();
    void tryConnect();
    bool handshakeFailed();
    void paceHandshake();
    void lose(const QString& reason);
    void countSession();
    void scheduleRetry();
    void watchSocket();
    void handled(int rc, const char* what);
    void readable();
    void writable();

    MqttConfig config_;
    QString clientId_;
    mosquitto* mosq_ = nullptr;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    QBasicTimer misc_;
    QBasicTimer retry_;
    QBasicTimer connectBound_;
    QBasicTimer handshakePace_;
    QElapsedTimer session_;
    int shortSessions_ = 0;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool connected_ = false;
    bool finished_ = false;
    bool finishing_ = false;
    int unacknowledged_ = 0;  // QoS 1 messages published and not yet acknowledged
    QBasicTimer finishBound_;
    QString lastFailure_;
};

}  // namespace relay::relayd
