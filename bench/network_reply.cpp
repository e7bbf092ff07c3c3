// End of reply over the network next to a local port, in one run: the same board (the board
// logic of relay-board-sim, played by a thread of this process on a pseudo-terminal) reached
// by the link alone through its pty directly, through ser2net on loopback with rfc2217://,
// and through ser2net with tcp://. ser2net is started by this program with a configuration
// of its own (as the tests start it). The paths take turns in blocks, so that a change in
// the machine's load falls on all three alike.
//
// For each path: the end of reply, to transact() returning with a reply, from where a
// real line would start the reply's 100 ms of silence (support/silence_start.h): the later of
// the board's write() of the reply's last byte and the command's last byte readable on the
// board plus the command's wire time as the port counts it (TransmitTime(): the remote
// line's rate for rfc2217://, none for tcp://, which knows no rate). The board answers at
// once, so on the local pty and through rfc2217:// the wire time decides and the ideal is
// 100 ms; through rfc2217:// the figure comes out lower by the command's hop to the board,
// since the exchange counts the wire time from the moment it handed the command over, and
// the reply's hop back is hidden inside that wire time. Through tcp:// the hop back shows:
// the silence starts when the bytes reach the panel. Beside it: the end of reply from the
// board's write itself (detail), the board's write to our receipt (the hop through ser2net),
// and the command handed to the port to its last byte readable on the board.
//
//   relay-bench-network [--blocks 3] [--exchanges 70]
//
// Figures: network_<path>_end_of_reply_median_ms, network_<path>_end_of_reply_max_ms,
// network_<path>_board_to_receipt_median_ms, network_<path>_command_to_board_median_ms, for
// <path> local, rfc2217 and tcp.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "link/command_set.h"
#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "settings/port_choice.h"
#include "support/clock.h"
#include "support/options.h"
#include "support/report.h"
#include "support/ser2net_server.h"
#include "support/silence_start.h"
#include "tools/pty/thread_board.h"
#include "tools/waited-run/waited_run.h"

namespace {

using namespace relay::bench;
using relay::pty::ThreadBoard;
using relay::pty::Turn;
using namespace std::chrono_literals;
using relay::link::Exchange;

struct Samples {
    std::vector<double> endOfReplyMs;
    std::vector<double> fromBoardWriteMs;
    std::vector<double> boardToReceiptMs;
    std::vector<double> commandToBoardMs;
};

struct Path {
    const char* key;
    QString portText;
};

class Run {
public:
    Run(ThreadBoard& board, std::map<std::string, Samples>& samples)
        : board_(board), samples_(samples) {
        QObject::connect(&port_, &relay::port::TVaComm::OnRxChar,
                         [this] { receivedNs_ = monotonicNs(); });
    }

    // One block of exchanges on one path; false when the board did not answer.
    bool block(const Path& path, int exchanges) {
        const relay::settings::PortChoice choice = relay::settings::choosePort(path.portText);
        choice.requireUsable();
        choice.applyTo(port_);
        port_.SetUserBaudrate(9600);
        if (!openAndWarmUp()) {
            return false;
        }
        Samples& samples = samples_[path.key];
        for (int i = 1; i < exchanges; ++i) {
            if (!exchangeOnce(i % relay::link::kRelayCount + 1, &samples)) {
                return false;
            }
        }
        port_.Close();
        return true;
    }

private:
    // The first exchange of a block warms the path up and is not counted. ser2net serves a
    // device to one client at a time and lets go of it a moment after the client left: a
    // connection through its other accepter right after is accepted and then dropped
    // ("Port's device already in use"), so the block starts again a little later.
    bool openAndWarmUp() {
        for (int attempt = 0;; ++attempt) {
            try {
                port_.Open();
                return exchangeOnce(1, nullptr);
            } catch (const relay::link::Error&) {
                port_.Close();
                if (attempt == 30) {
                    throw;
                }
                std::this_thread::sleep_for(100ms);
            }
        }
    }

    bool exchangeOnce(int relay, Samples* samples) {
        const std::size_t before = board_.turnCount();
        const qint64 handedNs = monotonicNs();
        const QByteArray reply =
            relay::testing::transactWaiting(exchange_, relay::link::stateQueryCommand(relay)).reply;
        const qint64 haveReplyNs = monotonicNs();
        if (reply.isEmpty() || !board_.waitForTurns(before + 1, 1s)) {
            return false;
        }
        if (samples != nullptr) {
            const Turn turn = board_.turn(before);
            const auto wireTime = port_.line().TransmitTime(exchange_.lastCommand().size());
            samples->endOfReplyMs.push_back(nsToMs(haveReplyNs - silenceStartNs(turn, wireTime)));
            samples->fromBoardWriteMs.push_back(nsToMs(haveReplyNs - turn.replyWrittenNs));
            samples->boardToReceiptMs.push_back(nsToMs(receivedNs_ - turn.replyWrittenNs));
            samples->commandToBoardMs.push_back(nsToMs(turn.commandReadNs - handedNs));
        }
        return true;
    }

    ThreadBoard& board_;
    std::map<std::string, Samples>& samples_;
    relay::port::TVaComm port_;
    relay::port::SystemReplyTimer timer_;
    Exchange exchange_{port_, timer_};
    qint64 receivedNs_ = 0;
};

void report(const std::vector<Path>& paths, std::map<std::string, Samples>& samples) {
    for (const Path& path : paths) {
        const Samples& of = samples[path.key];
        const std::string key = path.key;
        const Spread end = spreadOf(of.endOfReplyMs);
        const Spread hop = spreadOf(of.boardToReceiptMs);
        const Spread out = spreadOf(of.commandToBoardMs);
        printSpread((key + ": end of reply from the later of the board's write and the command's "
                           "wire time, ms")
                        .c_str(),
                    end);
        printSpread((key + ": end of reply from the board's write, ms").c_str(),
                    spreadOf(of.fromBoardWriteMs));
        printSpread((key + ": board's write to our receipt, ms").c_str(), hop);
        printSpread((key + ": command handed to readable on the board, ms").c_str(), out);
        printFigure(("network_" + key + "_end_of_reply_median_ms").c_str(), end.median);
        printFigure(("network_" + key + "_end_of_reply_max_ms").c_str(), end.max);
        printFigure(("network_" + key + "_board_to_receipt_median_ms").c_str(), hop.median);
        printFigure(("network_" + key + "_command_to_board_median_ms").c_str(), out.median);
    }
}

int measure(int blocks, int exchanges) {
    if (relay::testing::Ser2netServer::program().isEmpty()) {
        std::fprintf(stderr, "relay-bench-network: ser2net is not installed\n");
        return 1;
    }
    ThreadBoard board;
    relay::testing::Ser2netServer server(board.slavePath());
    if (!server.start()) {
        std::fprintf(stderr, "relay-bench-network: %s\n", qPrintable(server.failure()));
        return 1;
    }
    const std::vector<Path> paths{{"local", board.slavePath()},
                                  {"rfc2217", server.rfc2217Address()},
                                  {"tcp", server.tcpAddress()}};
    std::map<std::string, Samples> samples;
    Run run(board, samples);
    for (int block = 0; block < blocks; ++block) {
        for (const Path& path : paths) {
            if (!run.block(path, exchanges + 1)) {
                std::fprintf(stderr, "relay-bench-network: the board did not answer (%s)\n",
                             path.key);
                return 1;
            }
        }
    }
    report(paths, samples);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int blocks = intOption(application.arguments(), "--blocks", 3);
    const int exchanges = intOption(application.arguments(), "--exchanges", 70);
    int status = 1;
    // The exchange's wait is a nested event loop; run it from inside the main loop, as the
    // window does.
    QTimer::singleShot(0, [&] {
        try {
            status = measure(blocks, exchanges);
        } catch (const relay::link::Error& error) {
            std::fprintf(stderr, "relay-bench-network: %s\n", error.what());
        }
        application.quit();
    });
    application.exec();
    return status;
}
