#pragma once
// The board's end of a serial line: a pseudo-terminal. The code under test (the panel,
// relayctl, ser2net) opens the slave by its path as it opens a serial port; the board reads
// and writes the master. The simulator, the boards the tests play and the boards of the
// measuring programs all sit on one of these.
//
// The slave is set raw before anyone else opens it, so the first command is neither echoed
// back nor has its CR turned into LF. A slave descriptor of the pair's own stays open for
// its whole life (or until hangUp()): without it the master would read EIO, and poll report
// a hang-up, each time the code under test closes the port, which could not simply reopen
// it. Both ends are close-on-exec, so a program started meanwhile holds neither; a child
// holding the master would keep the line up after the board hangs up.

#include <QString>

namespace relay::pty {

class PtyPair {
public:
    enum class Master { NonBlocking, Blocking };

    // Throws std::system_error when no pseudo-terminal can be had.
    explicit PtyPair(Master master = Master::NonBlocking);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int master() const { return master_; }
    // The slave descriptor the pair keeps open (to read the line settings the code under
    // test set); -1 after hangUp().
    int slave() const { return slave_; }
    const QString& slavePath() const { return slavePath_; }
    // Closes both of the pair's descriptors, as an unplugged adapter goes away: the code
    // under test reads end of file or an error on the slave.
    void hangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

}  // namespace relay::pty
