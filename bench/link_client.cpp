// A headless client of the link and the port: runs rounds of the seven state queries against
// a port and prints one line per exchange,
//   EX <round> <relay> <t_sent_ns> <t_end_ns> <reply-hex or ->
// (CLOCK_MONOTONIC nanoseconds just before the command is written and when its reply is
// framed), then a summary of the end-of-reply delay and the CPU time per exchange. It can run
// beside other clients of the same board for comparison.
//
// The end of reply is counted from where a real line would start the reply's 100 ms of
// silence: the later of our receipt of the reply's last bytes (the port's receive event) and
// the command handed to the port plus its wire time at the rate (TransmitTime()). On a real
// line the reply always comes after the command has left the wire; on a pseudo-terminal a
// board that answers at once is heard before that, and the exchange waits for the wire time
// (5.21 ms for the 5-byte query at 9600 8N1) before its silence counts. The ideal is exactly
// 100 ms. The end of reply from our receipt alone is summarised too:
//   END_OF_REPLY_MS median .. min .. max .. n ..
//   END_OF_REPLY_FROM_RECEIPT_MS median .. min .. max .. n ..
//
//   relay-link-client --port /dev/pts/3 [--rate 9600] [--rounds 10] [--quiet]

#include <sys/resource.h>
#include <time.h>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "link/command_set.h"
#include "link/error.h"
#include "link/exchange.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "tools/waited-run/waited_run.h"

namespace {

using relay::link::Exchange;

qint64 nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Options {
    QString port;
    int rate = 9600;
    int rounds = 10;
    bool quiet = false;
};

bool parse(const QStringList& args, Options& options) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const QString value = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (arg == "--port") {
            options.port = value;
            ++i;
        } else if (arg == "--rate") {
            options.rate = value.toInt();
            ++i;
        } else if (arg == "--rounds") {
            options.rounds = value.toInt();
            ++i;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else {
            return false;
        }
    }
    return !options.port.isEmpty() && options.rounds > 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

class Client {
public:
    explicit Client(const Options& options) : options_(options) {
        port_.SetDeviceName(options.port);
        port_.SetUserBaudrate(options.rate);
        QObject::connect(&port_, &relay::port::TVaComm::OnRxChar,
                         [this] { lastByteNs_ = nowNs(); });
        QObject::connect(&exchange_, &Exchange::lineLogged, [this](const QByteArray& line) {
            if (line.startsWith(Exchange::kReceivedPrefix)) {
                framedNs_ = nowNs();
            }
        });
    }

    int run() {
        port_.Open();
        const double cpuBefore = cpuSeconds();
        for (int round = 1; round <= options_.rounds; ++round) {
            for (int relay = 1; relay <= relay::link::kRelayCount; ++relay) {
                exchangeOne(round, relay);
            }
        }
        const double cpu = cpuSeconds() - cpuBefore;
        summarise(cpu);
        return 0;
    }

private:
    void exchangeOne(int round, int relay) {
        const QByteArray command = relay::link::stateQueryCommand(relay);
        lastByteNs_ = 0;
        const qint64 sent = nowNs();
        const relay::link::Transaction transaction =
            relay::testing::transactWaiting(exchange_, command);
        const QByteArray& reply = transaction.reply;
        if (!options_.quiet) {
            std::printf("EX %d %d %lld %lld %s\n", round, relay, static_cast<long long>(sent),
                        static_cast<long long>(framedNs_),
                        reply.isEmpty() ? "-" : reply.toHex().constData());
        }
        if (lastByteNs_ != 0) {
            const qint64 commandGoneNs =
                transaction.sentNs +
                qint64(port_.line().TransmitTime(command.size()).count()) * 1000;
            const qint64 silenceStartNs = std::max(lastByteNs_, commandGoneNs);
            endOfReplyMs_.push_back(double(framedNs_ - silenceStartNs) / 1e6);
            fromReceiptMs_.push_back(double(framedNs_ - lastByteNs_) / 1e6);
        }
    }

    static void printSummary(const char* label, const std::vector<double>& values) {
        if (values.empty()) {
            return;
        }
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%s median %.3f min %.3f max %.3f n %zu\n", label, median(values), *low, *high,
                    values.size());
    }

    void summarise(double cpu) {
        const auto exchanges = double(options_.rounds * relay::link::kRelayCount);
        printSummary("END_OF_REPLY_MS", endOfReplyMs_);
        printSummary("END_OF_REPLY_FROM_RECEIPT_MS", fromReceiptMs_);
        std::printf("CPU_MS_PER_EXCHANGE %.4f over %.0f exchanges\n", cpu * 1000 / exchanges,
                    exchanges);
        std::fflush(stdout);
    }

    Options options_;
    relay::port::TVaComm port_;
    relay::port::SystemReplyTimer timer_;
    Exchange exchange_{port_, timer_};
    qint64 lastByteNs_ = 0;
    qint64 framedNs_ = 0;
    std::vector<double> endOfReplyMs_;
    std::vector<double> fromReceiptMs_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments(), options)) {
        std::fprintf(stderr,
                     "uso: relay-link-client --port DISPOSITIVO [--rate N] [--rounds N] "
                     "[--quiet]\n");
        return 2;
    }
    int status = 1;
    QTimer::singleShot(0, [&] {
        try {
            status = Client(options).run();
        } catch (const relay::link::Error& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        app.quit();
    });
    app.exec();
    return status;
}
