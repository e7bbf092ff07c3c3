#pragma once
// A board that never stops talking, on the master end of a pseudo-terminal, played by a
// thread of its own: it writes bytes at a steady rate (or as fast as the pseudo-terminal
// takes them), whatever the panel sends, and answers no command. It reads what the panel
// sends and stamps (CLOCK_MONOTONIC) the moment each command's closing CR was readable, so a
// click can be timed to the wire while the flood runs.
//
// The bytes are zero bytes (each one shown as \x00, the longest readable form) or a line of
// printable text with its CR, over and over. The code under test opens slavePath() as it
// opens a serial port; the flood starts at once and waits in the pseudo-terminal until the
// port is open.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pty/pty_pair.h"
#include "tools/pty/stop_signal.h"

namespace relay::pty {

class FloodBoard {
public:
    // `bytesPerSecond` 0 is as fast as the pseudo-terminal takes them.
    FloodBoard(qint64 bytesPerSecond, bool zeroBytes);
    ~FloodBoard();
    FloodBoard(const FloodBoard&) = delete;
    FloodBoard& operator=(const FloodBoard&) = delete;

    const QString& slavePath() const { return pty_.slavePath(); }
    qint64 bytesWritten() const { return written_.load(); }
    std::size_t commandCount() const;
    qint64 commandReadNs(std::size_t index) const;

private:
    void play();
    void takeCommands();
    qint64 writeSome(qint64 most);

    const qint64 bytesPerSecond_;
    QByteArray pattern_;
    PtyPair pty_;  // writes return at once when the pty is full
    StopSignal stop_;
    std::atomic<qint64> written_{0};
    qsizetype patternOffset_ = 0;

    mutable std::mutex mutex_;
    std::vector<qint64> commandReadNs_;
    std::thread thread_;
};

}  // namespace relay::pty
