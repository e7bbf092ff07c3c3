/*
 * Carries news from a hub's boards to an MQTT broker and commands from the broker back to the
 * boards. The bridge keeps one link per board name and hands each hub signal to the link of that
 * name, which publishes it. In the other direction a link sorts incoming messages by topic, checks
 * them and queues the resulting commands on the board; the outcome returns through a callback, and
 * failures go to the error topic. The new state itself comes back as a hub signal, not from the
 * command. Links look their board up by name at each use, so a board that has gone is met as null.
 */
#include "relayd/mqtt_bridge.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "link/command_set.h"
#include "link/power_up_mode.h"
#include "link/traffic_text.h"
#include "platform/freed_memory.h"
#include "relayd/board_hub.h"
#include "relayd/journal.h"

namespace relay::relayd {

// The client id is the configured one, a dash and the board's name, so two boards never connect
// under the same id. The last will is "offline" on the board's own availability topic.
MqttBoardLink::MqttBoardLink(BoardHub& hub, const QString& board, const MqttConfig& config,
                             const QByteArray& password, QObject* parent)
    : QObject(parent),
      hub_(hub),
      board_(board),
      topics_(config, board),
      discovery_(config, board),
      client_(config, password, config.clientId + u'-' + board,
              {MqttTopics(config, board).availability(), kOffline}) {
    connect(&client_, &MqttClient::connected, this, &MqttBoardLink::announce);
    connect(&client_, &MqttClient::messageReceived, this, &MqttBoardLink::take);
}

void MqttBoardLink::publishState(int relay, bool on, const QDateTime& readAt) {
    client_.publish(topics_.state(relay), statePayload(on), true);
    readAt_ = readAt;
    // Nanoseconds become milliseconds: 2500000 gives 2.5. A negative duration means that no reply
    // has been timed yet, and -1 is passed on for it.
    readTookMs_ = lastTookNs_ >= 0 ? static_cast<double>(lastTookNs_) / 1e6 : -1;
    publishAttributes();
}

// A reading's reply is logged before the reading is noted (board.h), so the last reply's
// duration is the reading's when its state comes.
bool MqttBoardLink::gatherLine(const TrafficRecord& record) {
    // A record without a duration leaves the previous one in place, so it cannot wipe the time of
    // the last reply.
    if (record.tookNs != 0) {
        lastTookNs_ = record.tookNs;
    }
    const QByteArray text = link::readableLine(record.line).toUtf8();
    // Noted before the flush below, which empties the buffer: a link that was already waiting is
    // already in the bridge's list, and returning true again would put it there twice.
    const bool waiting = !gathered_.isEmpty();
    // The 1 is the newline between lines. With 4000 bytes waiting, a line of 95 makes exactly 4096
    // and still fits; one of 96 sends the 4000 first. A single line longer than the bound is not
    // cut: it goes out whole.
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
    if (!withdraw) {
        // Queued before the client ends, since finish() writes out what is queued and then
        // disconnects; afterwards publish() drops everything.
        client_.publish(topics_.availability(), kOffline, true);
        client_.finish();
        return;
    }
    QStringList retained = discovery_.topics();
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        retained << topics_.state(relay) << topics_.timing(relay);
    }
    retained << topics_.powerUpState() << topics_.attributes() << topics_.availability();
    for (const QString& topic : std::as_const(retained)) {
        client_.publish(topic, {}, true);  // empty: removed
    }
    // The signal comes from client_, a member of this link, while its own method is still running;
    // deleting the link at once would destroy the client under that method.
    connect(&client_, &MqttClient::ended, this, &QObject::deleteLater);
    client_.finishOnceSent(kMostWithdrawWait);
}

void MqttBoardLink::refresh() {
    const Board* board = hub_.board(board_);
    if (board != nullptr && board->config().relayNames != names_) {
        publishDiscovery();
    }
}

void MqttBoardLink::publishDiscovery() {
    const Board* board = hub_.board(board_);
    // Remembered even while the connection is down and the publishes below are dropped: announce()
    // calls this again at the next connection, so nothing is lost.
    names_ = board != nullptr ? board->config().relayNames : RelayNames{};
    for (const DiscoveryEntry& entry : discovery_.entries(names_)) {
        client_.publish(entry.topic, entry.payload, true);
    }
}

void MqttBoardLink::announce() {
    for (const QString& filter : {topics_.setFilter(), topics_.timingSetFilter(), topics_.readSet(),
                                  topics_.powerUpSet()}) {
        client_.subscribe(filter);
    }
    publishDiscovery();
    if (const Board* board = hub_.board(board_)) {
        for (int relay = 1; relay <= link::kRelayCount; ++relay) {
            // Relays count from 1, the array from 0. A relay not read yet has no value, and
            // nothing is published for it rather than a guessed "off".
            const std::optional<bool> on = board->states()[static_cast<size_t>(relay - 1)].on;
            if (on) {
                client_.publish(topics_.state(relay), statePayload(*on), true);
            }
        }
    }
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        publishTiming(relay);
    }
    if (!powerUp_.isEmpty()) {
        client_.publish(topics_.powerUpState(), powerUp_, true);
    }
    publishAvailability();
    // The cast gives null when the link's parent is not a bridge; then there is no heap timer to
    // restart.
    if (auto* bridge = qobject_cast<MqttBridge*>(parent())) {
        bridge->noteAnnounced();
    }
}

void MqttBoardLink::publishTiming(int relay) {
    client_.publish(topics_.timing(relay),
                    QByteArray::number(timings_.at(static_cast<size_t>(relay - 1))), true);
}

void MqttBoardLink::publishAttributes() {
    const Board* board = hub_.board(board_);
    client_.publish(
        topics_.attributes(),
        attributesPayload(readAt_, readTookMs_, board != nullptr ? board->portName() : QString(),
                          lastFailure_),
        true);
}

void MqttBoardLink::publishAvailability() {
    const Board* board = hub_.board(board_);
    const bool up = board != nullptr && board->isUp();
    // The failure is kept after the board comes up again, so the attributes go on showing the last
    // one.
    if (board != nullptr && !up && !board->failure().isEmpty()) {
        lastFailure_ = board->failure();
    }
    publishAttributes();
    client_.publish(topics_.availability(), up ? kOnline : kOffline, true);
}

void MqttBoardLink::take(const QString& topic, const QByteArray& payload, bool retained) {
    // Subscriptions ask for the retain flag as published, so a message sent with retain is refused
    // on live delivery too, not just when the broker replays it.
    if (retained) {
        refuse(topic, payload,
               QStringLiteral("mensagem retida num tópico set não comanda (publique sem retain)"));
        return;
    }
    // The helpers answer with a null string for a topic that is not theirs. The test is for null,
    // not empty, so an empty relay name would still reach takeSet() and be judged there.
    if (const QString relay = topics_.relayOfSet(topic); !relay.isNull()) {
        takeSet(topic, relay, payload);
    } else if (const QString timed = topics_.relayOfTimingSet(topic); !timed.isNull()) {
        takeTiming(topic, timed, payload);
    } else if (topic == topics_.readSet()) {
        takeRead(topic, payload);
    } else if (topic == topics_.powerUpSet()) {
        takePowerUp(topic, payload);
    } else {
        refuse(topic, payload, QStringLiteral("tópico desconhecido"));
    }
}

void MqttBoardLink::takeSet(const QString& topic, const QString& relay, const QByteArray& payload) {
    const std::optional<int> number = link::relayFromText(relay);
    // The timing is fixed when the message arrives: relay 3 uses timings_[2], and a later change
    // does not touch commands already queued. A relay text that is no number goes on to
    // setCommand() with no timing.
    const QString timing =
        number ? QString::number(timings_.at(static_cast<size_t>(*number - 1))) : link::kNoTiming;
    const MqttCommand command = setCommand(relay, payload, timing);
    if (!command.error.isEmpty()) {
        refuse(topic, payload, command.error);
        return;
    }
    submit(topic, payload, command.commands);
}

void MqttBoardLink::takeTiming(const QString& topic, const QString& relay,
                               const QByteArray& payload) {
    const std::optional<int> number = link::relayFromText(relay);
    if (!number) {
        refuse(topic, payload, QStringLiteral("o relé %1 não existe (use 1 a 7)").arg(relay));
        return;
    }
    const link::TimingReading timing = timingOfPayload(payload);
    if (!timing.ms) {
        refuse(topic, payload, timing.reason);
        return;
    }
    // Nothing is sent to the board: the value is stored, echoed on the timing topic and used by
    // later set messages.
    timings_.at(static_cast<size_t>(*number - 1)) = *timing.ms;
    publishTiming(*number);
}

void MqttBoardLink::takeRead(const QString& topic, const QByteArray& payload) {
    if (payload != kReadPayload) {
        refuse(topic, payload,
               QStringLiteral("a mensagem deve ser %1").arg(QString::fromLatin1(kReadPayload)));
        return;
    }
    submit(topic, payload, link::stateQueries());
}

void MqttBoardLink::takePowerUp(const QString& topic, const QByteArray& payload) {
    const MqttCommand command = powerUpCommand(payload);
    if (!command.error.isEmpty()) {
        refuse(topic, payload, command.error);
        return;
    }
    submit(topic, payload, command.commands);  // its state comes as every seat's: publishPowerUp
}

void MqttBoardLink::publishPowerUp(link::PowerUpMode mode) {
    QByteArray caption = link::powerUpCaption(mode).toUtf8();
    // Compared with the last caption even if that one could not be sent while disconnected;
    // announce() publishes the stored value at the next connection.
    if (caption == powerUp_) {
        return;
    }
    powerUp_ = std::move(caption);
    client_.publish(topics_.powerUpState(), powerUp_, true);
}

void MqttBoardLink::submit(const QString& topic, const QByteArray& payload,
                           const QList<QByteArray>& commands) {
    Board* board = hub_.board(board_);
    if (board == nullptr) {
        refuse(topic, payload, QStringLiteral("a placa %1 não existe mais").arg(board_));
        return;
    }
    // The link may be gone (its board taken out of the file) before the job ends.
    board->submit(
        CommandSource::Mqtt, commands,
        [link = QPointer<MqttBoardLink>(this), topic, payload](const JobOutcome& outcome) {
            if (link) {
                link->commandDone(topic, payload, outcome);
            }
        });
}

void MqttBoardLink::commandDone(const QString& topic, const QByteArray& payload,
                                const JobOutcome& outcome) {
    // Success publishes nothing here, because the state arrives through the hub's signals.
    if (!outcome.ok()) {
        refuse(topic, payload, QStringLiteral("o comando falhou: %1").arg(outcome.failure));
    }
}

// The journal gets at most kLoggedBytes of the payload; the error topic all of it (the
// connection's packet bound keeps it small).
void MqttBoardLink::refuse(const QString& topic, const QByteArray& payload, const QString& reason) {
    constexpr qsizetype kLoggedBytes = 200;
    // The cut is in bytes, so a payload of 300 shows its first 200 and may end in a broken UTF-8
    // character, which fromUtf8() replaces.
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
    // Each announcement restarts this timer, so it fires once the last of a burst is kHeapSettle
    // old.
    heapSettle_.setSingleShot(true);
    heapSettle_.setInterval(kHeapSettle);
    connect(&heapSettle_, &QTimer::timeout, this, [] { platform::returnFreedMemory(); });
    nextWave_.setSingleShot(true);
    nextWave_.setInterval(kWavePause);
    connect(&nextWave_, &QTimer::timeout, this, &MqttBridge::startWave);
    connect(&hub_, &BoardHub::stateChanged, this,
            [this](const QString& name, int relay, bool on, const QDateTime& readAt) {
                // value() gives null for a board without a link and, unlike operator[], does not
                // insert an entry.
                if (MqttBoardLink* link = links_.value(name)) {
                    link->publishState(relay, on, readAt);
                }
            });
    connect(&hub_, &BoardHub::trafficLogged, this,
            [this](const QString& name, const TrafficRecord& record) {
                if (MqttBoardLink* link = links_.value(name)) {
                    gather(*link, record);
                }
            });
    connect(&hub_, &BoardHub::powerUpSet, this,
            [this](const QString& name, link::PowerUpMode mode) {
                if (MqttBoardLink* link = links_.value(name)) {
                    link->publishPowerUp(mode);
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
    // Not restarted while running, or steady traffic would keep pushing the message back.
    if (!logGather_.isActive()) {
        logGather_.start();
    }
}

void MqttBridge::publishGathered() {
    // The list is emptied before the links publish, so the next line of each link registers it
    // anew.
    for (MqttBoardLink* link : std::exchange(gathering_, {})) {
        link->publishGatheredLines();
    }
}

MqttBridge::~MqttBridge() {
    // Links are ended and deleted here, while the bridge's members still exist. Links being
    // withdrawn have already left links_ and are deleted as children of the bridge.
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
            it.value()->refresh();
            ++it;
            continue;
        }
        // Both lists hold plain pointers and the link will delete itself later, so it must leave
        // them first or a timer would use a dead link.
        gathering_.removeAll(it.value());
        unstarted_.removeAll(it.value());
        it.value()->finish(true);  // deletes itself once done
        it = links_.erase(it);
    }
    for (const QString& name : names) {
        if (!links_.contains(name)) {
            auto* link = new MqttBoardLink(hub_, name, config_, password_, this);
            links_.insert(name, link);
            unstarted_.append(link);
        }
    }
    // With a wave pending, the new links wait their turn in the list; starting one now would break
    // the pace.
    if (!nextWave_.isActive()) {
        startWave();
    }
}

void MqttBridge::startWave() {
    // With 120 links waiting, 50 start now, 50 after one pause and 20 after the next. An empty
    // list gives 0 and starts nothing.
    const qsizetype count = std::min(kStartWave, unstarted_.size());
    for (MqttBoardLink* link : unstarted_.first(count)) {
        link->start();
    }
    unstarted_.remove(0, count);
    if (!unstarted_.isEmpty()) {
        nextWave_.start();
    }
}

}  // namespace relay::relayd
