#pragma once
// The simulated board (the board logic of relay-board-sim) on the master end of a
// pseudo-terminal, played by a thread of its own that sits blocked in poll() on the master.
// Because that thread does nothing else, the moment poll() returns is the moment the
// panel's bytes became readable on the board's end, and the moment its write() returns is
// the moment the reply's last byte is on the line; both are stamped on CLOCK_MONOTONIC, so
// they can be held against the panel's own stamps.
//
// The code under test opens slavePath() as it opens a serial port. The board answers each
// command line after `replyDelay`, counted from the moment the command was read; it keeps
// a slave descriptor of its own open, so the panel can close and reopen the port.
//
// A thread blocked in poll() is woken some time after the bytes came: tens of microseconds
// on a quiet machine, a tenth of a millisecond and more where an idle processor is a virtual
// machine's halted one. A board that waits Waiting::Spinning never sleeps while it waits for
// a command (it asks poll() without a timeout, over and over) and spends the last
// kSpinLead of each reply delay spinning on the clock, so that its stamps and its replies
// keep to the moments they name whatever the machine's wake-ups; it keeps one processor
// busy meanwhile. A real board reads its line and keeps its delay without a thread to wake.

#include <time.h>
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pty/pty_pair.h"
#include "tools/pty/stop_signal.h"

namespace relay::sim {
class Board;
}

namespace relay::pty {

// One command line and the board's answer to it.
struct Turn {
    QByteArray command;         // without its CR
    qint64 commandReadNs = 0;   // poll() returned with the command's last byte readable
    qint64 replyWrittenNs = 0;  // write() of the reply's last byte returned
};

class ThreadBoard {
public:
    enum class Waiting { Blocked, Spinning };
    static constexpr std::chrono::microseconds kSpinLead{1000};

    explicit ThreadBoard(std::chrono::microseconds replyDelay = {},
                         Waiting waiting = Waiting::Blocked);
    ~ThreadBoard();
    ThreadBoard(const ThreadBoard&) = delete;
    ThreadBoard& operator=(const ThreadBoard&) = delete;

    const QString& slavePath() const { return pty_.slavePath(); }

    std::size_t turnCount() const;
    Turn turn(std::size_t index) const;
    // Waits until `count` turns are done or `limit` has passed; true when they are done.
    bool waitForTurns(std::size_t count, std::chrono::milliseconds limit) const;

    // CPU time the board's thread has used so far, to be taken out of the process's own.
    qint64 cpuNs() const;

private:
    void play();
    bool awaitBytes(qint64& readableNs);
    void answer(sim::Board& board, const QByteArray& command, qint64 readNs);
    void waitUntil(qint64 deadlineNs) const;
    bool writeAll(const QByteArray& bytes);

    std::chrono::microseconds replyDelay_;
    Waiting waiting_;
    PtyPair pty_{PtyPair::Master::Blocking};  // the thread blocks in write() when it is full
    StopSignal stop_;

    mutable std::mutex mutex_;
    mutable std::condition_variable turnDone_;
    std::vector<Turn> turns_;
    std::thread thread_;
    clockid_t cpuClock_{};
};

}  // namespace relay::pty
