// Many exchanges against the simulated board cutting its replies into pieces and sending
// unsolicited bytes: no wait may hang, every byte the board sent must appear exactly once in
// the traffic log and in order, and the process's memory apart from the log must stay flat.
//
//   soak_test [exchanges]   (default 300; the test suite runs 50, bench/soak.sh 10,000)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "link/command_set.h"
#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "support/sim_process.h"
#include "tools/waited-run/waited_run.h"

namespace {

using relay::link::Exchange;

// AddressSanitizer holds freed memory back in quarantine, so the resident size grows under
// it whatever the program does; there LeakSanitizer watches for leaks instead.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

long residentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

QByteArray someCommand(QRandomGenerator& random) {
    using namespace relay::link;
    const int relay = int(random.bounded(1, kRelayCount + 1));
    switch (random.bounded(5)) {
        case 0:
            return switchOnCommand(relay, QString::number(random.bounded(3) * 40));
        case 1:
            return switchOffCommand(random.bounded(2) ? relay : kAllRelays);
        case 2:
            return switchOnCommand(kAllRelays, {});
        case 3:
            return powerUpCommand(PowerUpMode(random.bounded(1, 4)));
        default:
            return stateQueryCommand(relay);
    }
}

int fail(const char* what) {
    std::fprintf(stderr, "soak: %s\n", what);
    return 1;
}

int soak(int exchanges) {
    QTemporaryDir dir;
    const QString transcript = dir.filePath("sent.bin");
    relay::testing::SimProcess board(
        {"--pieces", "3", "--piece-gap", "30", "--chatter", "370", "--transcript", transcript});
    if (board.slavePath().isEmpty()) {
        return fail("the simulated board did not start");
    }
    relay::port::TVaComm port;
    port.SetDeviceName(board.slavePath());
    port.Open();
    relay::port::SystemReplyTimer timer;
    Exchange exchange(port, timer);
    QByteArray logged;
    QObject::connect(&exchange, &Exchange::lineLogged, [&](const QByteArray& line) {
        if (line.startsWith(Exchange::kReceivedPrefix)) {
            logged += line.mid(4);
        }
    });

    QRandomGenerator random(20261222);
    long warmKiB = 0;
    qsizetype warmLog = 0;
    qint64 longestMs = 0;
    for (int i = 0; i < exchanges; ++i) {
        if (i == 20) {
            warmKiB = residentKiB();
            warmLog = logged.size();
        }
        QElapsedTimer clock;
        clock.start();
        relay::testing::transactWaiting(exchange, someCommand(random));
        longestMs = std::max(longestMs, clock.elapsed());
    }
    const long grownKiB = residentKiB() - warmKiB;
    const qsizetype logGrownKiB = (logged.size() - warmLog) / 1024;

    // The board's end goes away: what is still on the way is framed and logged.
    if (!board.stop()) {
        return fail("the simulated board did not stop cleanly");
    }
    QElapsedTimer settle;
    settle.start();
    while (port.Active() && settle.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    QFile sent(transcript);
    if (!sent.open(QIODevice::ReadOnly)) {
        return fail("no transcript");
    }
    const QByteArray sentBytes = sent.readAll();
    std::printf(
        "%d exchanges, longest %lld ms, %lld bytes received, memory +%ld KiB "
        "(log +%lld KiB)\n",
        exchanges, static_cast<long long>(longestMs), static_cast<long long>(sentBytes.size()),
        grownKiB, static_cast<long long>(logGrownKiB));
    if (longestMs > 2000) {
        return fail("a wait took over two seconds");
    }
    if (logged != sentBytes) {
        return fail("the log does not hold every byte the board sent, once and in order");
    }
    if (kMeasuresMemory && grownKiB > logGrownKiB + 2048) {
        return fail("memory grew beyond the log");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int exchanges = argc > 1 ? std::atoi(argv[1]) : 300;
    int status = 1;
    QTimer::singleShot(0, [&] {
        try {
            status = soak(exchanges);
        } catch (const relay::link::Error& error) {
            std::fprintf(stderr, "soak: %s\n", error.what());
        }
        app.quit();
    });
    app.exec();
    return status;
}
