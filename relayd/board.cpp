/*
 * Keeps one board's last relay states, its traffic log and whether it is up, and passes commands
 * to its line. Jobs go in through submit(), and the line's news comes back through stateRead(),
 * stateUnread(), lineLogged() and upChanged(), which store it before telling the listener, if
 * there is one. A board without a line stays down with its failure text. After stop() new jobs are
 * turned away and late news is dropped.
 */
#include "relayd/board.h"

#include <exception>
#include <optional>

#include "link/command_set.h"
#include "link/power_up_mode.h"
#include "relayd/board_read_back.h"

namespace relay::relayd {
namespace {

const QString kNoLine = QStringLiteral("não foi possível criar a linha da placa");

QString sourceName(CommandSource source) {
    return source == CommandSource::Mqtt ? QStringLiteral("MQTT") : QStringLiteral("HTTP");
}

JobOutcome refusal(const QString& board, CommandSource source) {
    JobOutcome outcome;
    // Sets a full queue apart from other failures: the HTTP API answers 429 for it.
    outcome.refused = true;
    outcome.failure = QStringLiteral(
                          "a fila da placa %1 já tem %2 comandos por %3 à espera; nada foi "
                          "enviado, tente de novo em instantes")
                          .arg(board)
                          .arg(Board::kMostWaiting)
                          .arg(sourceName(source));
    return outcome;
}

// The power-up state a command sets, if it is a power-up command.
std::optional<link::PowerUpMode> powerUpModeOf(const QByteArray& command) {
    // Other commands are given up here, before each mode's command is built for comparison.
    if (!command.startsWith("1;1;")) {
        return std::nullopt;
    }
    for (const link::PowerUpMode mode : link::kPowerUpModes) {
        if (command == link::powerUpCommand(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace

Board::Board(const BoardConfig& config, QObject* parent)
    : QObject(parent), config_(config), portName_(config.portText) {
    makeLine();
    if (!line_) {
        // Only stored: start() announces it, and submit() answers each job with it.
        failure_ = kNoLine;
        return;
    }
    portName_ = line_->portName();
}

// Makes no line at all, so this board only ever reports the given refusal.
Board::Board(const BoardConfig& config, const QString& refusal, QObject* parent)
    : QObject(parent), config_(config), portName_(config.portText), failure_(refusal) {}

Board::~Board() {
    stop();
}

// A line whose system resources (its timer, its port's notifiers) cannot be had leaves the
// board down for good.
void Board::makeLine() {
    try {
        line_ = std::make_unique<BoardLine>(config_, static_cast<BoardLineNews&>(*this));
    } catch (const std::exception&) {
        line_.reset();
    }
}

void Board::start() {
    if (!line_) {
        noteUp(false, failure_);
        return;
    }
    line_->start();
}

// The line's shutDown() makes the done call of every job not done, with what it did. The
// line then goes at once, so that its descriptors are free for the boards started next.
void Board::stop() {
    if (stopped_) {
        return;
    }
    // Set before shutDown(), whose done calls may come back into this object: a job submitted from
    // one of them is turned away, and a second stop() returns at once.
    stopped_ = true;
    if (line_) {
        line_->shutDown();  // an opening in progress ends with it; its news goes unheard
        line_.reset();
    }
}

void Board::retire() {
    stop();
    deleteLater();
}

void Board::submit(CommandSource source, const QList<QByteArray>& commands, JobDone done,
                   const CommandSeat& seat) {
    if (stopped_) {
        done({{}, kNoLongerServed});
        return;
    }
    if (!line_) {
        done({{}, failure_});
        return;
    }
    // Each source has its own count, so a full HTTP queue leaves MQTT's places free. A job counts
    // until it is done, not just until it starts.
    int& waiting = waiting_[static_cast<size_t>(source)];
    if (waiting >= kMostWaiting) {
        done(refusal(name(), source));
        return;
    }
    // Counted before run(), so that the callback's decrement has its match even if the job ends
    // within that call.
    ++waiting;
    line_->run(
        source, commands,
        [this, source, done = std::move(done)](const JobOutcome& outcome) {
            // The place is freed first, so that a done call which submits again can have it.
            --waiting_[static_cast<size_t>(source)];
            notePowerUp(outcome);
            if (done) {
                done(outcome);
            }
        },
        seat);
}

void Board::readStates(CommandSource source, JobDone done) {
    submit(source, link::stateQueries(), std::move(done));
}

void Board::stateRead(int relay, bool on, const QDateTime& readAt, bool announce) {
    if (!stopped_) {
        noteState(relay, on, readAt, announce);
    }
}

void Board::stateUnread(int relay) {
    if (!stopped_) {
        noteUnread(relay);
    }
}

void Board::lineLogged(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                       const CommandSeat& seat) {
    if (!stopped_) {
        noteLine(timeMs, line, tookNs, seat);
    }
}

void Board::upChanged(bool up, const QString& message) {
    if (!stopped_) {
        noteUp(up, message);
    }
}

void Board::noteState(int relay, bool on, const QDateTime& readAt, bool announce) {
    // Relays are numbered from 1: relay 7 is states_[6].
    RelayState& state = states_[static_cast<size_t>(relay - 1)];
    // A first reading, or one after a failed reading, counts as a change even if the value is the
    // same. `announce` forces the news without any change.
    const bool changed = !state.on || *state.on != on || state.readFailed;
    state.on = on;
    state.readAt = readAt;
    state.readFailed = false;
    if ((changed || announce) && news_ != nullptr) {
        news_->boardStateChanged(*this, relay, on, readAt);
    }
}

void Board::noteUnread(int relay) {
    // The last good value and its time stay; only the flag marks them as stale, and no news goes
    // out.
    states_[static_cast<size_t>(relay - 1)].readFailed = true;
}

void Board::noteLine(qint64 timeMs, const QByteArray& line, qint64 tookNs,
                     const CommandSeat& seat) {
    const TrafficRecord& record = traffic_.append(timeMs, line, tookNs, seat);
    if (news_ != nullptr) {
        news_->boardTrafficLogged(*this, record);
    }
}

void Board::notePowerUp(const JobOutcome& outcome) {
    // A job that failed announces no mode, even if one of its exchanges was accepted.
    if (!outcome.ok() || news_ == nullptr) {
        return;
    }
    std::optional<link::PowerUpMode> set;
    for (const link::Transaction& exchange : outcome.exchanges) {
        if (const auto mode = powerUpModeOf(exchange.command); mode && answeredOk(exchange.reply)) {
            // The last accepted mode wins: of two in one job, only the second is announced.
            set = mode;
        }
    }
    if (set) {
        news_->boardPowerUpSet(*this, *set);
    }
}

void Board::noteUp(bool up, const QString& message) {
    // Stored before the news, so that a listener which reads the board sees the new state.
    up_ = up;
    failure_ = message;
    if (news_ != nullptr) {
        news_->boardUpChanged(*this, up, message);
    }
}

}  // namespace relay::relayd
