#pragma once
// The board's end of the serial line: a pseudo-terminal. The panel opens the slave side as
// its serial port; the board reads and writes the master side.
//
// The slave is set raw before anyone else opens it, so the panel's first command is neither
// echoed back nor has its CR turned into LF. The board keeps a slave descriptor of its own
// open for its whole life: without it, the master would read EIO and poll would report a
// hang-up each time the panel closes the port, and the panel could not simply reopen it.

#include <QString>

namespace relay::sim {

class PtyDevice {
public:
    // Throws std::system_error when no pseudo-terminal can be had.
    PtyDevice();
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    int master() const { return master_; }  // non-blocking
    const QString& slavePath() const { return slavePath_; }

private:
    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
};

}  // namespace relay::sim
