#pragma once
// The simulated board program, started for a test: its port's path, and a clean stop.
// The program is found through the environment variable RELAY_BOARD_SIM. Where the system
// allows it, the board runs ahead of the tests' own processes, so that a loaded machine
// delays it no more than it would a real board.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace relay::testing {

class SimProcess {
public:
    // Starts the board with the given options; slavePath() is empty if it did not come up.
    explicit SimProcess(const QStringList& options);
    ~SimProcess();

    QString slavePath() const { return slavePath_; }
    // The running program: its further output (one line per relay change) and its state.
    QProcess& process() { return process_; }
    // SIGTERM, then waits; true when it ended with status 0.
    bool stop();

private:
    QProcess process_;
    QString slavePath_;
};

}  // namespace relay::testing
