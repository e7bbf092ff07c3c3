#pragma once
// One connection to an MQTT broker through libmosquitto, driven by Qt's event loop on the
// thread of the exchanges: the library's socket (mosquitto_socket) is watched by a
// QSocketNotifier for reading and, while the library has bytes waiting to go out
// (mosquitto_want_write), one for writing; a QTimer calls mosquitto_loop_misc for the keepalive
// pings. No thread of the library's own runs, so callbacks and signals come in the event
// loop like every other event of relayd.
//
// start() connects without blocking. A connection that fails or is lost is tried again
// after a wait that starts at kFirstRetry and doubles up to kLastRetry, and goes back to
// kFirstRetry once the broker has accepted one; connected() comes at each acceptance, so
// that the owner subscribes and publishes its retained topics again. The will (a topic and
// its payload, retained) is left with the broker at every connection.
//
// Sessions are kept (clean session off, one fixed client id), and subscriptions and
// publications use QoS 1. What the broker then guarantees: a message published at QoS 1 or
// more to a topic this client subscribed to is stored for it while it is away and handed
// over when it comes back (across a broker restart too, when the broker persists its
// sessions); within one connection each message is handed over once; it is handed over again
// only when a connection broke before the client's acknowledgement reached the broker, and
// libmosquitto acknowledges as soon as it has read the message, so only a connection lost in
// that instant can repeat one. A message published while no session exists (the broker was
// restarted without persistence and this client has not subscribed again yet) reaches no one.
//
// finish() disconnects cleanly (the broker then drops the will) after what is queued is
// written. Errors are logged to standard error (the journal) with mqttLog().

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

#include "relayd/mqtt_config.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace relay::relayd {

void mqttLog(const QString& text);

class MqttClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kFirstRetry{1000};
    static constexpr std::chrono::milliseconds kLastRetry{30000};
    static constexpr int kKeepaliveSeconds = 30;

    struct Will {
        QString topic;
        QByteArray payload;
    };

    MqttClient(const MqttConfig& config, const QByteArray& password, const QString& clientId,
               const Will& will, QObject* parent = nullptr);
    ~MqttClient() override;

    void start();
    void finish();
    bool isConnected() const { return connected_; }

    // QoS 1. While not connected nothing is sent: the owner publishes its retained topics
    // again at the next connected().
    void publish(const QString& topic, const QByteArray& payload, bool retain);
    void subscribe(const QString& filter);

signals:
    void connected();
    void disconnected();
    void messageReceived(const QString& topic, const QByteArray& payload);

private:
    static void onConnect(mosquitto*, void* self, int rc, int flags);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);

    bool configure(const QByteArray& password, const Will& will);
    void tryConnect();
    void lose(const QString& reason);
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
    QTimer misc_;
    QTimer retry_;
    std::chrono::milliseconds retryWait_ = kFirstRetry;
    bool connected_ = false;
    bool finished_ = false;
    QString lastFailure_;
};

}  // namespace relay::relayd
