#pragma once
// One board that relayd serves, as the front ends see it: its settings, the states last
// read, its traffic log, whether it is open, and its one queue of jobs. Every board, the
// hub and the front ends run on relayd's one thread, on its event loop. Every client's
// commands go through submit() and go out one job at a time (a job is one or more command
// lines sent back to back, such as the seven state queries of "Estado"; no other job's line
// comes between them). submit() returns at once; the job's done call comes from the event
// loop once it has ended (inside submit() when it ends at once: refused, stopped, down for
// good, or its turn come at once with the port closed). A job that runs while the port is
// closed sends nothing and says so.
//
// Bounds: each source (CommandSource: HTTP, MQTT) has a lane of its own in the board's
// exchange, and the lanes, with the board's own (openings, the poll, re-reads), are taken in
// turn (command_source.h), in the order submitted within a lane. A source may have
// kMostWaiting jobs submitted and not yet done; one more is refused at once, its done call
// made inside submit() with `refused` set and nothing sent. So a client's job waits behind at
// most one job of each other lane per job of its own lane ahead of it, however the other
// sources flood.
//
// The port and the exchange are the board's line (board_line.h says how the port is
// reopened and polled); this object keeps what the
// line reports as it reports it, so that a job's done call comes after the states it read
// are here. Its news goes to one listener (setNews(), BoardNews: the hub).
//
// States: each relay's state is what its last reading said (link/state_reading.h) and
// when; a switch command leaves it as it was, since the board's reply to a switch says
// nothing that is read (the line reads the relays back after it, board_line.h). A reply
// that is no reading keeps the reading before with its time and marks the relay
// `readFailed` until the next reading. stateChanged comes for every reading but the poll's,
// and for a poll's reading that gives another value than the last one known (or the first
// value): a client waiting for the state after its switch hears it even when it is the same.
//
// stop() ends the board for good, before it returns: every job not done gets its done call
// with a failure (the job in progress keeps the exchanges it had made, the command whose
// reply was cut short included, so that a client knows what the board heard) and the port
// closes. retire() stops it and deletes it from the event loop.
//
// A board may also be down for good from the start, with its reason as failure(): a board
// refused (the second constructor: relayd has no room for it, board_room.h), or one whose
// line could not be made. Such a board has no line; start() reports it down (upChanged) and
// every job ends at once with that reason.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <array>
#include <memory>
#include <optional>

#include "link/command_set.h"
#include "relayd/board_line.h"
#include "relayd/config.h"
#include "relayd/traffic_records.h"

namespace relay::relayd {

struct RelayState {
    std::optional<bool> on;   // none until a state query has been read
    QDateTime readAt;         // UTC
    bool readFailed = false;  // the last state query's reply was no reading
};
using RelayStates = std::array<RelayState, link::kRelayCount>;

class Board;

// What a board reports, as it happens: a reading to announce (boardStateChanged: stateChanged
// above), each traffic-log line, each change between open and not, and each power-up state
// that the board took (boardPowerUpSet: a client's job ended well, the last power-up
// command in it that the board answered "OK", whatever the client's source or seat). The hub hears
// it through this plain interface rather than signals: relayd serves many boards, and every
// connection is memory of its own on each.
class BoardNews {
public:
    virtual void boardStateChanged(const Board& board, int relay, bool on,
                                   const QDateTime& readAt) = 0;
    virtual void boardTrafficLogged(const Board& board, const TrafficRecord& record) = 0;
    virtual void boardUpChanged(const Board& board, bool up, const QString& message) = 0;
    virtual void boardPowerUpSet(const Board& board, link::PowerUpMode mode) = 0;

protected:
    ~BoardNews() = default;
};

class Board : public QObject, private BoardLineNews {
    Q_OBJECT

public:
    explicit Board(const BoardConfig& config, QObject* parent = nullptr);
    // A board refused: down for good, for `refusal`.
    Board(const BoardConfig& config, const QString& refusal, QObject* parent = nullptr);
    ~Board() override;

    void start();
    void stop();
    void retire();

    const BoardConfig& config() const { return config_; }
    // New names for the relays: labels only, the line goes on as it is.
    void rename(const RelayNames& names) { config_.relayNames = names; }
    QString name() const { return config_.name; }
    // The port as opened: a device path or a network address.
    QString portName() const { return portName_; }
    bool isUp() const { return up_; }
    // Whether the board has its line (it holds descriptors): false for a board down for good
    // from the start, and once stopped.
    bool hasLine() const { return line_ != nullptr && !stopped_; }
    // Why the board is down (empty while up or before the first opening ended).
    QString failure() const { return failure_; }
    const RelayStates& states() const { return states_; }
    const TrafficRecords& traffic() const { return traffic_; }

    // Jobs a client source may have submitted and not yet done.
    static constexpr int kMostWaiting = 8;

    // `seat`: who asked, for the traffic log (command_seat.h); the source's own by default.
    void submit(CommandSource source, const QList<QByteArray>& commands, JobDone done,
                const CommandSeat& seat = {});
    // "Estado": the seven state queries as one job.
    void readStates(CommandSource source, JobDone done);

    // Who hears the board's news (nullptr: no one); set before start().
    void setNews(BoardNews* news) { news_ = news; }

private:
    // The line's news, heard until stop().
    void stateRead(int relay, bool on, const QDateTime& readAt, bool announce) override;
    void stateUnread(int relay) override;
    void lineLogged(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                    const CommandSeat& seat) override;
    void upChanged(bool up, const QString& message) override;

    void makeLine();
    void noteState(int relay, bool on, const QDateTime& readAt, bool announce);
    void noteUnread(int relay);
    void noteLine(qint64 timeMs, const QByteArray& line, qint64 tookNs, const CommandSeat& seat);
    void noteUp(bool up, const QString& message);
    void notePowerUp(const JobOutcome& outcome);

    BoardConfig config_;
    BoardNews* news_ = nullptr;
    std::unique_ptr<BoardLine> line_;
    QString portName_;
    RelayStates states_{};
    TrafficRecords traffic_;
    bool up_ = false;
    bool stopped_ = false;
    QString failure_;
    std::array<int, kSourceCount> waiting_{};
};

}  // namespace relay::relayd
