#include "relayd/mqtt_bridge.h"

#include <QPointer>
#include <utility>

#include "link/command_set.h"
#include "link/traffic_text.h"
#include "relayd/board_hub.h"
#include "relayd/journal.h"

namespace relay::relayd {

MqttBoardLink::MqttBoardLink(BoardHub& hub, const QString& board, const MqttConfig& config,
                             const QByteArray& password, QObject* parent)
    : QObject(parent),
      hub_(hub),
      board_(board),
      topics_(config, board),
      client_(config, password, config.clientId + u'-' + board,
              {MqttTopics(config, board).availability(), kOffline}) {
    connect(&client_, &MqttClient::connected, this, &MqttBoardLink::announce);
    connect(&client_, &MqttClient::messageReceived, this, &MqttBoardLink::take);
}

void MqttBoardLink::publishState(int relay, bool on) {
    client_.publish(topics_.state(relay), statePayload(on), true);
}

bool MqttBoardLink::gatherLine(const TrafficRecord& record) {
    const QByteArray text = link::readableLine(record.line).toUtf8();
    const bool waiting = !gathered_.isEmpty();
    if (waiting && gathered_.size() + 1 + text.size() > MqttBridge::kMostLogBytes) {
        publishGatheredLines();
    }
    if (!gathered_.isEmpty()) {
        gathered_ += '\n';
    }
    gathered_ += text;
    return !waiting;
}

void MqttBoardLink::publishGatheredLines() {
    if (!gathered_.isEmpty()) {
        client_.publish(topics_.log(), std::exchange(gathered_, {}), false);
    }
}

void MqttBoardLink::finish(bool withdraw) {
    publishGatheredLines();
    client_.publish(topics_.availability(), kOffline, true);
    for (int relay = 1; withdraw && relay <= link::kRelayCount; ++relay) {
        if (!topics_.discovery(relay).isEmpty()) {
            client_.publish(topics_.discovery(relay), {}, true);  // empty: removed
        }
    }
    client_.finish();
}

void MqttBoardLink::announce() {
    client_.subscribe(topics_.setFilter());
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        if (!topics_.discovery(relay).isEmpty()) {
            client_.publish(topics_.discovery(relay), topics_.discoveryConfig(relay), true);
        }
    }
    if (const Board* board = hub_.board(board_)) {
        for (int relay = 1; relay <= link::kRelayCount; ++relay) {
            const std::optional<bool> on = board->states()[static_cast<size_t>(relay - 1)].on;
            if (on) {
                client_.publish(topics_.state(relay), statePayload(*on), true);
            }
        }
    }
    publishAvailability();
}

void MqttBoardLink::publishAvailability() {
    const Board* board = hub_.board(board_);
    client_.publish(topics_.availability(), board != nullptr && board->isUp() ? kOnline : kOffline,
                    true);
}

void MqttBoardLink::take(const QString& topic, const QByteArray& payload, bool retained) {
    if (retained) {
        refuse(topic, payload,
               QStringLiteral("mensagem retida num tópico set não comanda (publique sem retain)"));
        return;
    }
    const MqttCommand command = setCommand(topics_.relayOfSet(topic), payload);
    if (!command.error.isEmpty()) {
        refuse(topic, payload, command.error);
        return;
    }
    Board* board = hub_.board(board_);
    if (board == nullptr) {
        refuse(topic, payload, QStringLiteral("a placa %1 não existe mais").arg(board_));
        return;
    }
    // The link may be gone (its board taken out of the file) before the job ends.
    board->submit(
        CommandSource::Mqtt, command.commands,
        [link = QPointer<MqttBoardLink>(this), topic, payload](const JobOutcome& outcome) {
            if (link) {
                link->commandDone(topic, payload, outcome);
            }
        });
}

void MqttBoardLink::commandDone(const QString& topic, const QByteArray& payload,
                                const JobOutcome& outcome) {
    if (!outcome.ok()) {
        refuse(topic, payload, QStringLiteral("o comando falhou: %1").arg(outcome.failure));
    }
}

// The journal gets at most kLoggedBytes of the payload; the error topic all of it (the
// connection's packet bound keeps it small).
void MqttBoardLink::refuse(const QString& topic, const QByteArray& payload, const QString& reason) {
    constexpr qsizetype kLoggedBytes = 200;
    say(QStringLiteral("mqtt: %1: \"%2\" ignorado: %3")
            .arg(topic, QString::fromUtf8(payload.left(kLoggedBytes)), reason));
    client_.publish(topics_.error(), errorPayload(topic, payload, reason), false);
}

// The hub's news goes to the one link of its board, found by name: with many boards, no
// event passes by every link.
MqttBridge::MqttBridge(BoardHub& hub, const MqttConfig& config, const QByteArray& password,
                       QObject* parent)
    : QObject(parent), hub_(hub), config_(config), password_(password) {
    logGather_.setSingleShot(true);
    logGather_.setInterval(kLogGather);
    connect(&logGather_, &QTimer::timeout, this, &MqttBridge::publishGathered);
    connect(&hub_, &BoardHub::stateChanged, this,
            [this](const QString& name, int relay, bool on, const QDateTime&) {
                if (MqttBoardLink* link = links_.value(name)) {
                    link->publishState(relay, on);
                }
            });
    connect(&hub_, &BoardHub::trafficLogged, this,
            [this](const QString& name, const TrafficRecord& record) {
                if (MqttBoardLink* link = links_.value(name)) {
                    gather(*link, record);
                }
            });
    connect(&hub_, &BoardHub::upChanged, this, [this](const QString& name, bool, const QString&) {
        if (MqttBoardLink* link = links_.value(name)) {
            link->publishAvailability();
        }
    });
}

// One timer for every board: a line waits kLogGather at most, from the first line waiting
// on any board.
void MqttBridge::gather(MqttBoardLink& link, const TrafficRecord& record) {
    if (link.gatherLine(record)) {
        gathering_.append(&link);
    }
    if (!logGather_.isActive()) {
        logGather_.start();
    }
}

void MqttBridge::publishGathered() {
    for (MqttBoardLink* link : std::exchange(gathering_, {})) {
        link->publishGatheredLines();
    }
}

MqttBridge::~MqttBridge() {
    for (MqttBoardLink* link : std::as_const(links_)) {
        link->finish(false);
        delete link;
    }
}

// A board down for good from the start (no room for it, board_room.h) gets no link: a link
// holds descriptors that the room did not count for it.
void MqttBridge::apply() {
    QStringList names;
    for (const Board* board : hub_.boards()) {
        if (board->hasLine()) {
            names.append(board->name());
        }
    }
    for (auto it = links_.begin(); it != links_.end();) {
        if (names.contains(it.key())) {
            ++it;
            continue;
        }
        gathering_.removeAll(it.value());
        it.value()->finish(true);
        it.value()->deleteLater();
        it = links_.erase(it);
    }
    for (const QString& name : names) {
        if (!links_.contains(name)) {
            auto* link = new MqttBoardLink(hub_, name, config_, password_, this);
            links_.insert(name, link);
            link->start();
        }
    }
}

}  // namespace relay::relayd
