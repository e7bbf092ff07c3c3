#pragma once
// The boards of a BoardHub on an MQTT broker, one connection a board (so that each board has
// a last will of its own on its availability topic). Topics and payloads: mqtt_topics.h.
//
//   MqttBridge bridge(hub, config.mqtt, password);
//   bridge.setPageUrl(discoveryPageUrl(config.server, port));   // once listening
//   bridge.apply();      // after every hub.apply(): a connection for each new board, the
//                        // last "offline" and a clean end for each board that is gone
//
// At each connection a board's link subscribes to its command topics, publishes its
// discovery configs (mqtt_discovery.h), the state of every relay already read, the timings,
// the power-up state once answered, the attributes, then its availability, in this order:
// the broker handles one connection's packets in order, so a client that sees "online" knows
// that commands are heard. A relay's timing (its number in Home Assistant) is kept by the
// link while relayd runs and carried by every plain ON of that relay. A command goes into the
// board's queue like any other client's. A set message that is refused sends nothing; it and one
// whose job failed (a board not open, a write that failed, a queue that is full: every failed
// JobOutcome) are logged and published on the board's error topic, so that the sender learns of it.
// A retained set message is refused: the broker would hand it over again at every connection and
// switch the relay each time. Availability is "online" only while the board's port is open.
// The states and the power-up state are the board's, whoever sent the command (the hub tells
// of each); the power-up state is published only when it changed.
//
// A board taken out of the file (a reload) leaves nothing retained behind: every topic the
// link retains (discovery, states, timings, power-up state, attributes, availability) is
// emptied before its connection ends. A board whose relays were renamed publishes its
// discovery again.
//
// Traffic lines go out on the log topic gathered: the lines a board logs within kLogGather
// of the first of them make one message, in the order logged, each line in the log's
// readable form (which escapes every CR and LF) and a "\n" between two lines; a message
// that would pass kMostLogBytes goes out before the line that would pass it. One message
// (and its acknowledgement) per line cost about a quarter of relayd's CPU under load.
//
// Many boards announcing at once (a start, a reload, the broker back) fill the heap with
// messages that libmosquitto holds until the broker acknowledges them, between blocks that
// stay; the freed pages go back to the system kHeapSettle after the last announcement, so
// that the resident size is what the boards hold, not the burst's. For the same reason the
// connections of many new boards start kStartWave at a time, a wave every kWavePause (a
// thousand boards in two seconds): each announcement is some thirty messages held until
// acknowledged, and a thousand at once took some 35 KiB a board at the peak, most of it
// left behind as holes in the heap.

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>

#include "link/command_set.h"
#include "relayd/config.h"
#include "relayd/mqtt_client.h"
#include "relayd/mqtt_config.h"
#include "relayd/mqtt_discovery.h"
#include "relayd/mqtt_topics.h"

namespace relay::relayd {

class BoardHub;
struct JobOutcome;
struct TrafficRecord;

// One board's link to the broker.
class MqttBoardLink : public QObject {
    Q_OBJECT

public:
    MqttBoardLink(BoardHub& hub, const QString& board, const MqttConfig& config,
                  const QByteArray& password, QObject* parent = nullptr);

    void start() { client_.start(); }
    // "offline"; when the board is gone for good, every retained topic emptied instead, the
    // link then deleting itself once the broker has them all (kMostWithdrawWait at most).
    void finish(bool withdraw);
    static constexpr std::chrono::milliseconds kMostWithdrawWait{5000};
    // After a reload that kept the board: its discovery again if its relays were renamed.
    void refresh();

    // The board's news, as the bridge hands it on.
    void publishState(int relay, bool on, const QDateTime& readAt);
    // Adds a line to the next log message; true when it is the first one waiting.
    bool gatherLine(const TrafficRecord& record);
    void publishGatheredLines();
    void publishAvailability();
    // The power-up state the board answered, whoever sent it; retained when it changed.
    void publishPowerUp(link::PowerUpMode mode);

private:
    void announce();
    void publishDiscovery();
    void publishTiming(int relay);
    void publishAttributes();
    void take(const QString& topic, const QByteArray& payload, bool retained);
    void takeSet(const QString& topic, const QString& relay, const QByteArray& payload);
    void takeTiming(const QString& topic, const QString& relay, const QByteArray& payload);
    void takeRead(const QString& topic, const QByteArray& payload);
    void takePowerUp(const QString& topic, const QByteArray& payload);
    void submit(const QString& topic, const QByteArray& payload, const QList<QByteArray>& commands);
    void refuse(const QString& topic, const QByteArray& payload, const QString& reason);
    void commandDone(const QString& topic, const QByteArray& payload, const JobOutcome& outcome);

    BoardHub& hub_;
    QString board_;
    MqttTopics topics_;
    MqttDiscovery discovery_;
    MqttClient client_;
    RelayNames names_;                              // as the discovery last gave them
    std::array<int, link::kRelayCount> timings_{};  // ms
    QByteArray powerUp_;      // the last the board answered, from any seat; empty: none
    QDateTime readAt_;        // of the last reading
    qint64 lastTookNs_ = -1;  // of the last reply logged
    double readTookMs_ = -1;  // of the last reading's exchange
    QString lastFailure_;
    QByteArray gathered_;  // the log lines waiting for their message
};

class MqttBridge : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kLogGather{200};
    static constexpr qsizetype kMostLogBytes = 4096;
    static constexpr std::chrono::milliseconds kHeapSettle{1000};
    static constexpr qsizetype kStartWave = 50;
    static constexpr std::chrono::milliseconds kWavePause{100};

    MqttBridge(BoardHub& hub, const MqttConfig& config, const QByteArray& password,
               QObject* parent = nullptr);
    ~MqttBridge() override;

    void apply();
    const MqttConfig& config() const { return config_; }
    // The web page's address for the discovery, before the first apply().
    void setPageUrl(const QString& url) { config_.pageUrl = url; }

private:
    void gather(MqttBoardLink& link, const TrafficRecord& record);
    void publishGathered();
    void startWave();
    friend class MqttBoardLink;
    void noteAnnounced() { heapSettle_.start(); }

    BoardHub& hub_;
    MqttConfig config_;
    QByteArray password_;
    QHash<QString, MqttBoardLink*> links_;
    QList<MqttBoardLink*> gathering_;  // links with log lines waiting, each once
    QTimer logGather_;
    QTimer heapSettle_;
    QList<MqttBoardLink*> unstarted_;  // in the order made
    QTimer nextWave_;
};

}  // namespace relay::relayd
