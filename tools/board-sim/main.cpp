// relay-board-sim: a stand-in for the seven-relay board, so the panel can be run and tested
// without the hardware. The panel opens the port whose path the program prints first.
//
// Exit status: 0 after a stop signal or the end of --max-seconds, 1 when the port cannot be
// set up or fails, 2 for a mistake on the command line.

#include <QStringList>
#include <csignal>
#include <exception>
#include <memory>

#include "tools/board-sim/console.h"
#include "tools/board-sim/device_link.h"
#include "tools/board-sim/options.h"
#include "tools/board-sim/simulator.h"
#include "tools/board-sim/stop_signals.h"
#include "tools/pty/pty_pair.h"

namespace {

using namespace relay::sim;

constexpr int kFailed = 1;
constexpr int kUsageMistake = 2;

QStringList argumentsOf(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

int runBoard(const Options& options) {
    // Whoever reads the output may go away first; the board keeps running for the panel.
    std::signal(SIGPIPE, SIG_IGN);
    StopSignals stop;
    relay::pty::PtyPair device;
    std::unique_ptr<DeviceLink> link;
    if (!options.linkPath.isEmpty()) {
        link = std::make_unique<DeviceLink>(options.linkPath, device.slavePath());
    }
    printLine(device.slavePath());
    Simulator(options, device.master()).run(stop);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed = parseOptions(argumentsOf(argc, argv));
    if (parsed.helpWanted) {
        printLine(usageText());
        return 0;
    }
    if (!parsed.options) {
        printNote(QStringLiteral("relay-board-sim: %1\n\n%2").arg(parsed.mistake, usageText()));
        return kUsageMistake;
    }
    try {
        return runBoard(*parsed.options);
    } catch (const std::exception& error) {
        printNote(QStringLiteral("relay-board-sim: %1").arg(QString::fromLocal8Bit(error.what())));
        return kFailed;
    }
}
