#pragma once
// A board played by a test on the master end of a real pseudo-terminal. The code under test
// opens slavePath() exactly as it opens a serial port. The test answers each command line
// (bytes up to CR) with a script of pieces, each sent after its own delay.
//
// The board runs on a thread of its own, with its own event loop, so that a stall of the
// test's thread (a slow handler, a loaded machine) does not move the board's timing: its
// pieces go out on time while the code under test is held up, as a real board's would.
// The answer function runs on the board's thread while the code under test waits for the
// reply; it may read the test's state that does not change during a wait, and reach the
// test's thread through QTimer::singleShot with a context object living there. A timer
// started in it without a context runs on the board's thread.
//
// Every other call may be made from any thread; hangUp() returns once the board's end is
// closed.

#include <termios.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "tools/pty/clock.h"  // the stamps below are monotonicNs()
#include "tools/pty/pty_pair.h"

class QThread;

namespace relay::pty {

struct Piece {
    std::chrono::milliseconds delay;  // after the previous piece (or after the command)
    QByteArray bytes;
};
using Answer = QList<Piece>;

class PtyBoard : public QObject {
    Q_OBJECT

public:
    PtyBoard();
    ~PtyBoard() override;

    QString slavePath() const { return pty_.slavePath(); }

    // How the board answers each command line it receives; the default says nothing.
    void answerWith(std::function<Answer(const QByteArray& command)> answer);
    // Sends bytes now (unsolicited, or from a test's own timing).
    void send(const QByteArray& bytes);
    // Everything the code under test has written so far, in order.
    QByteArray received() const;
    QList<QByteArray> commands() const;
    // Waits until `count` command lines have come, or `limit` has passed.
    bool waitForCommands(qsizetype count, std::chrono::milliseconds limit) const;
    // Nanoseconds (monotonic clock) when the last piece of the last answer was written.
    qint64 lastPieceSentNs() const { return lastPieceSentNs_.load(); }
    // When each piece of every answer so far was written, in order: on a loaded machine the
    // board itself can be late, and a test can tell a gap it meant from one it made.
    QList<qint64> piecesSentNs() const;

    // The slave's line settings, as the code under test left them.
    termios attributes() const;
    // A descriptor on the slave that the board keeps open (for reading line settings).
    int slaveFd() const { return pty_.slave(); }
    // Stops (false) or resumes (true) reading what the code under test writes, as a board
    // that is busy or whose line is stuck.
    void setReading(bool reading);
    // Hangs up: closes the board's end, as an unplugged adapter does.
    void hangUp();

private:
    class Line;
    friend class Line;

    void took(const QByteArray& bytes);
    void write(const QByteArray& bytes);

    std::atomic<qint64> lastPieceSentNs_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable commandCame_;
    PtyPair pty_;  // its hang-up guarded by mutex_, as the answer function and the rest below
    std::function<Answer(const QByteArray&)> answer_;
    QByteArray received_;
    QByteArray partial_;
    QList<QByteArray> commands_;
    QList<qint64> piecesSentNs_;

    std::unique_ptr<QThread> thread_;
    Line* line_ = nullptr;  // lives on thread_
};

// Whether this system's pseudo-terminals keep the given control flags (under `mask`) at
// all: recent kernels run every pty at 8 data bits without parity, whatever is asked (they
// drop PARENB and force CS8, yet keep PARODD, CMSPAR and CSTOPB as stored bits).
bool ptyKeeps(tcflag_t flags, tcflag_t mask);

}  // namespace relay::pty
