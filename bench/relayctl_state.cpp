// relayctl from a script's side: the wall time of `relayctl --port P state`, from just
// before the process is created to the moment its exit has been reaped, held against the
// seven exchanges it must take, 7 × (100 ms + the query's wire time). The board answers at
// once and a pseudo-terminal moves bytes at once, but a reply never ends before 100 ms after
// the command's last byte can have left the line: at relayctl's 9600 bit/s, 8N1, the 5-byte
// query takes 5.21 ms, which a real line would spend too (support/silence_start.h). What is
// left is the program's start-up, opening the port, the seven exchanges' own work, printing
// and ending.
//
// The board is the board logic of relay-board-sim played by a thread of this program on a
// pseudo-terminal (tools/pty/thread_board.h), so no second process's wake-ups are counted.
// The first call is not counted: it reads the program and its libraries from disk.
//
//   relay-bench-relayctl --relayctl PATH [--calls 10]
//
// Figures: relayctl_state_excess_median_ms, relayctl_state_excess_max_ms.

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "link/command_set.h"
#include "port/port_settings.h"
#include "port/wire_time.h"
#include "support/clock.h"
#include "support/options.h"
#include "support/quiet_run.h"
#include "support/report.h"
#include "tools/pty/thread_board.h"

namespace {

using namespace relay::bench;
using relay::pty::ThreadBoard;

// relayctl's default line, 9600 8N1, as PortSettings has it.
double idealMs() {
    const auto wire = relay::port::wireTime(relay::port::PortSettings{},
                                            relay::link::stateQueryCommand(1).size());
    return relay::link::kRelayCount * (100.0 + double(wire.count()) / 1000.0);
}

// Runs relayctl once with stdout and stderr to /dev/null; its wall time in ms, or a
// negative value when it could not be started or did not end with status 0.
double timedCall(const QByteArray& program, const QByteArray& port) {
    const QuietRun ran = runQuietly({program, "--port", port, "state"});
    return ran.succeeded ? nsToMs(ran.wallNs) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const qsizetype programAt = arguments.indexOf(QStringLiteral("--relayctl")) + 1;
    if (programAt <= 0 || programAt >= arguments.size()) {
        std::fprintf(stderr, "uso: relay-bench-relayctl --relayctl CAMINHO [--calls N]\n");
        return 2;
    }
    const QByteArray program = arguments.at(programAt).toLocal8Bit();
    const int calls = intOption(arguments, QStringLiteral("--calls"), 10);

    ThreadBoard board;
    const QByteArray port = board.slavePath().toLocal8Bit();
    if (timedCall(program, port) < 0) {
        std::fprintf(stderr, "relayctl failed on the board\n");
        return 1;
    }
    const double ideal = idealMs();
    printDetail("ideal %.2f ms = 7 x (100 ms + the query's wire time at 9600 8N1)", ideal);
    std::vector<double> excessMs;
    for (int call = 0; call < calls; ++call) {
        const double wallMs = timedCall(program, port);
        if (wallMs < 0) {
            std::fprintf(stderr, "relayctl failed on the board\n");
            return 1;
        }
        excessMs.push_back(wallMs - ideal);
    }
    const Spread spread = spreadOf(excessMs);
    printSpread("wall time less 7 x (100 ms + wire time) (ms)", spread);
    printFigure("relayctl_state_excess_median_ms", spread.median);
    printFigure("relayctl_state_excess_max_ms", spread.max);
    return 0;
}
