// End of reply: to the moment the exchange hands out the framed reply (its log line), from where a
// real line would start the reply's 100 ms of silence (support/silence_start.h): the later of the
// board's write() of the reply's last byte returning (the board is played by a thread of
// this process, on the master end of a pseudo-terminal) and the command's last byte readable
// on the board plus the command's wire time at the port's rate (TransmitTime()). The board
// answers at once, so on the pseudo-terminal the second one decides: the 5-byte query takes
// 5.21 ms at 9600 8N1, which a real line would spend before the board could answer. The ideal
// is exactly 100 ms. The link alone, as the headless client runs it: the exchange over the
// port component, no window.
//
// For comparison it also gives the end of reply from the board's write itself (100 ms plus
// the command's wire time here), from our own receipt (the port's receive event for the
// reply's last bytes, the start relay-link-client can see), the board-to-receipt delay of
// the pseudo-terminal and the event loop, and the turnaround from one reply in hand to the
// next command readable on the board.
//
// The board spins rather than sleeps (tools/pty/thread_board.h, Waiting::Spinning): a board
// thread woken from poll() stamps the command's arrival a wake-up late, a tenth of a
// millisecond here, and the end of reply counted from that stamp would read that much
// under 100 ms.
//
//   relay-bench-reply [--exchanges 210]
//
// Figures: end_of_reply_median_ms, end_of_reply_max_ms.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "link/command_set.h"
#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "support/clock.h"
#include "support/options.h"
#include "support/report.h"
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
    std::vector<double> fromSilenceStartMs;
    std::vector<double> fromBoardWriteMs;
    std::vector<double> fromReceiptMs;
    std::vector<double> boardToReceiptMs;
    std::vector<double> replyToNextCommandMs;
};

class Run {
public:
    Run() {
        port_.SetDeviceName(board_.slavePath());
        port_.SetUserBaudrate(9600);
        QObject::connect(&port_, &relay::port::TVaComm::OnRxChar,
                         [this] { receivedNs_ = monotonicNs(); });
        QObject::connect(&exchange_, &Exchange::lineLogged,
                         [this](const QByteArray&, const relay::link::LineTiming& timing) {
                             if (timing.isReply()) {
                                 framedSeenNs_ = monotonicNs();
                             }
                         });
    }

    // Throws link::Error when the port cannot be opened or fails.
    bool measure(int exchanges) {
        port_.Open();
        for (int i = 0; i < exchanges; ++i) {
            if (!exchangeOnce(i % relay::link::kRelayCount + 1)) {
                return false;
            }
        }
        return true;
    }

    const Samples& samples() const { return samples_; }

private:
    bool exchangeOnce(int relay) {
        const std::size_t before = board_.turnCount();
        const QByteArray reply =
            relay::testing::transactWaiting(exchange_, relay::link::stateQueryCommand(relay)).reply;
        const qint64 haveReplyNs = framedSeenNs_;
        if (reply.isEmpty() || !board_.waitForTurns(before + 1, 1s)) {
            return false;
        }
        const Turn turn = board_.turn(before);
        const qint64 writtenNs = turn.replyWrittenNs;
        if (before > 0) {
            samples_.replyToNextCommandMs.push_back(nsToMs(turn.commandReadNs - lastReplyNs_));
        }
        lastReplyNs_ = haveReplyNs;
        const auto wireTime = port_.line().TransmitTime(exchange_.lastCommand().size());
        samples_.fromSilenceStartMs.push_back(nsToMs(haveReplyNs - silenceStartNs(turn, wireTime)));
        samples_.fromBoardWriteMs.push_back(nsToMs(haveReplyNs - writtenNs));
        samples_.fromReceiptMs.push_back(nsToMs(haveReplyNs - receivedNs_));
        samples_.boardToReceiptMs.push_back(nsToMs(receivedNs_ - writtenNs));
        return true;
    }

    ThreadBoard board_{{}, ThreadBoard::Waiting::Spinning};
    relay::port::TVaComm port_;
    relay::port::SystemReplyTimer timer_;
    Exchange exchange_{port_, timer_};
    qint64 receivedNs_ = 0;
    qint64 framedSeenNs_ = 0;
    qint64 lastReplyNs_ = 0;
    Samples samples_;
};

int report(const Samples& samples) {
    const Spread fromStart = spreadOf(samples.fromSilenceStartMs);
    printSpread("end of reply from the later of the board's write and the command's wire time, ms",
                fromStart);
    printSpread("end of reply from the board's write, ms", spreadOf(samples.fromBoardWriteMs));
    printSpread("end of reply from our receipt, ms", spreadOf(samples.fromReceiptMs));
    printSpread("board's write to our receipt, ms", spreadOf(samples.boardToReceiptMs));
    printSpread("reply in hand to the next command readable on the board, ms",
                spreadOf(samples.replyToNextCommandMs));
    printFigure("end_of_reply_median_ms", fromStart.median);
    printFigure("end_of_reply_max_ms", fromStart.max);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int exchanges = intOption(application.arguments(), "--exchanges", 210);
    int status = 1;
    // The exchange's wait is a nested event loop; run it from inside the main loop, as the
    // window does.
    QTimer::singleShot(0, [&] {
        try {
            Run run;
            if (run.measure(exchanges)) {
                status = report(run.samples());
            } else {
                std::fprintf(stderr, "relay-bench-reply: the board did not answer\n");
            }
        } catch (const relay::link::Error& error) {
            std::fprintf(stderr, "relay-bench-reply: %s\n", error.what());
        }
        application.quit();
    });
    application.exec();
    return status;
}
