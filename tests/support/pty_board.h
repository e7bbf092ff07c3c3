#pragma once
// A board played by a test on the master end of a real pseudo-terminal. The code under test
// opens slavePath() exactly as it opens a serial port. The test answers each command line
// (bytes up to CR) with a script of pieces, each sent after its own delay, from the event
// loop, so that the answers arrive while the code under test waits in its own loop.

#include <termios.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

namespace relay::testing {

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

    QString slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }

    // How the board answers each command line it receives; the default says nothing.
    void answerWith(std::function<Answer(const QByteArray& command)> answer);
    // Sends bytes now (unsolicited, or from a test's own timing).
    void send(const QByteArray& bytes);
    // Everything the code under test has written so far, in order.
    const QByteArray& received() const { return received_; }
    QList<QByteArray> commands() const { return commands_; }
    // Nanoseconds (monotonic clock) when the last piece of the last answer was written.
    qint64 lastPieceSentNs() const { return lastPieceSentNs_; }

    // The slave's line settings, as the code under test left them.
    termios attributes() const;
    // A descriptor on the slave that the board keeps open (for reading line settings).
    int slaveFd() const { return slaveKeeper_; }
    // Stops (false) or resumes (true) reading what the code under test writes, as a board
    // that is busy or whose line is stuck.
    void setReading(bool reading);
    // Hangs up: closes the board's end, as an unplugged adapter does.
    void hangUp();

private:
    void onReadable();
    void play(Answer answer);

    int master_ = -1;
    int slaveKeeper_ = -1;
    QString slavePath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<Answer(const QByteArray&)> answer_;
    QByteArray received_;
    QByteArray partial_;
    QList<QByteArray> commands_;
    qint64 lastPieceSentNs_ = 0;
};

qint64 monotonicNs();

// Whether this system's pseudo-terminals keep the given control flags (under `mask`) at
// all: recent kernels run every pty at 8 data bits without parity, whatever is asked (they
// drop PARENB and force CS8, yet keep PARODD, CMSPAR and CSTOPB as stored bits).
bool ptyKeeps(tcflag_t flags, tcflag_t mask);

}  // namespace relay::testing
