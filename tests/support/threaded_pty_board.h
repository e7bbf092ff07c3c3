#pragma once
// A board played on the master end of a real pseudo-terminal by a thread of its own, so that
// a stall of the test's thread (a blocking handler, a loaded machine) does not move the
// board's timing: its pieces go out on time while the code under test is held up, as a real
// board's would.
//
// The code under test opens slavePath() as it opens a serial port. The board answers each
// command line (bytes up to CR) with the pieces its answer function gives, each sent after
// its delay, counted from the previous piece or from the moment the command was read. The
// answer function runs on the board's thread: it must not touch the test thread's objects.
// The board keeps a slave descriptor of its own open, so the port can be closed and reopened.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "support/pty_board.h"

namespace relay::testing {

class ThreadedPtyBoard {
public:
    ThreadedPtyBoard();
    ~ThreadedPtyBoard();
    ThreadedPtyBoard(const ThreadedPtyBoard&) = delete;
    ThreadedPtyBoard& operator=(const ThreadedPtyBoard&) = delete;

    QString slavePath() const { return slavePath_; }

    // How the board answers each command line; the default says nothing.
    void answerWith(std::function<Answer(const QByteArray& command)> answer);
    // Sends bytes now, from the calling thread.
    void send(const QByteArray& bytes);
    // Closes the board's end `delay` from now, as an unplugged adapter does.
    void hangUpAfter(std::chrono::milliseconds delay);

    QList<QByteArray> commands() const;
    // Waits until `count` command lines have come, or `limit` has passed.
    bool waitForCommands(qsizetype count, std::chrono::milliseconds limit) const;
    // Monotonic nanoseconds when the last piece of the last answer was written.
    qint64 lastPieceSentNs() const { return lastPieceSentNs_.load(); }

private:
    void play();
    void answer(const QByteArray& command, qint64 readNs);
    void writeAll(const QByteArray& bytes);
    void hangUp();
    void wake();

    std::atomic<int> master_{-1};
    int slaveKeeper_ = -1;
    int wakePipe_[2] = {-1, -1};
    QString slavePath_;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> hangUpAtNs_{0};
    std::atomic<qint64> lastPieceSentNs_{0};

    mutable std::mutex mutex_;
    mutable std::condition_variable commandCame_;
    std::function<Answer(const QByteArray&)> answer_;
    QList<QByteArray> commands_;
    std::thread thread_;
};

}  // namespace relay::testing
