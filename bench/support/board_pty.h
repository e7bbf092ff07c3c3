#pragma once
// The pseudo-terminal that a board played by a thread of a measuring program sits on: the
// board keeps the master end, the program opens the slave by its path as it opens a real
// port. The slave is raw before the program opens it (no echo, no CR turned into LF), and a
// pipe tells the board's thread, blocked in poll(), to stop.

#include <QString>

namespace relay::bench {

class BoardPty {
public:
    // `nonBlockingMaster`: writes to the master return at once when it is full.
    explicit BoardPty(bool nonBlockingMaster = false);
    ~BoardPty();
    BoardPty(const BoardPty&) = delete;
    BoardPty& operator=(const BoardPty&) = delete;

    int master() const { return master_; }
    // Readable once stop() was called.
    int stopSignal() const { return stopPipe_[0]; }
    const QString& slavePath() const { return slavePath_; }
    void stop() const;

private:
    int master_ = -1;
    int slave_ = -1;
    int stopPipe_[2] = {-1, -1};
    QString slavePath_;
};

}  // namespace relay::bench
