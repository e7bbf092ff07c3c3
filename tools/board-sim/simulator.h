#pragma once
// The running board: waits on the line, the clock and the stop signals in one poll loop,
// single-threaded, and hands each command line to the board logic, its reply to the
// transmitter and its changes to the console.
//
// Everything the board does at a set time (end of a timed switch-on, a delayed reply or
// reply piece, chatter, flood, the end of the run) is a deadline on the monotonic clock; the
// loop sleeps until the earliest of them or until the line or a signal wakes it, so it
// never spins while idle.

#include <optional>

#include "tools/board-sim/board_state.h"
#include "tools/board-sim/line_assembler.h"
#include "tools/board-sim/options.h"
#include "tools/board-sim/stop_signals.h"
#include "tools/board-sim/ticker.h"
#include "tools/board-sim/transmitter.h"

namespace relay::sim {

class Simulator {
public:
    // `line` is the pseudo-terminal's master, non-blocking.
    Simulator(const Options& options, int line);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Returns on a stop signal or when the run time is over. Throws std::runtime_error (or
    // std::system_error) when the line fails.
    void run(StopSignals& stop);

private:
    struct Wakeup {
        bool stop = false;
        bool lineReadable = false;
    };

    void handleDue(TimePoint now);
    void offerUnsolicited(std::optional<Ticker>& ticker, TimePoint now);
    void receive();
    void handleLine(const ReceivedLine& line, TimePoint now);
    void answer(const QByteArray& reply, TimePoint now);
    Wakeup waitForEvents(int stopFd);
    std::optional<TimePoint> nextDeadline() const;
    qsizetype writeToLine(const char* bytes, qsizetype count);
    void record(int file, const char* bytes, qsizetype count);

    Options options_;
    int line_;
    Board board_;
    LineAssembler assembler_;
    Transmitter transmitter_;
    std::optional<Ticker> chatter_;
    std::optional<Ticker> flood_;
    std::optional<TimePoint> endAt_;
    int transcript_ = -1;
    int heard_ = -1;
};

}  // namespace relay::sim
