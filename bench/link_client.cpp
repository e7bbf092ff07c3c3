// A headless client of the link and the port: runs rounds of the seven state queries against
// a port and prints one line per exchange,
//   EX <round> <relay> <t_sent_ns> <t_end_ns> <reply-hex or ->
// (CLOCK_MONOTONIC nanoseconds just before the command is written and when its reply is
// framed), then a summary of the end-of-reply delay (framed minus last byte received) and the
// CPU time per exchange. It can run beside other clients of the same board for comparison.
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
#include "port/va_comm.h"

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
        exchange_.tx_command = relay::link::stateQueryCommand(relay);
        lastByteNs_ = 0;
        const qint64 sent = nowNs();
        const QByteArray reply = exchange_.ExchangeCommand();
        if (!options_.quiet) {
            std::printf("EX %d %d %lld %lld %s\n", round, relay, static_cast<long long>(sent),
                        static_cast<long long>(framedNs_),
                        reply.isEmpty() ? "-" : reply.toHex().constData());
        }
        if (lastByteNs_ != 0) {
            endOfReplyMs_.push_back(double(framedNs_ - lastByteNs_) / 1e6);
        }
    }

    void summarise(double cpu) {
        const auto exchanges = double(options_.rounds * relay::link::kRelayCount);
        if (!endOfReplyMs_.empty()) {
            const auto [low, high] =
                std::minmax_element(endOfReplyMs_.begin(), endOfReplyMs_.end());
            std::printf("END_OF_REPLY_MS median %.3f min %.3f max %.3f n %zu\n",
                        median(endOfReplyMs_), *low, *high, endOfReplyMs_.size());
        }
        std::printf("CPU_MS_PER_EXCHANGE %.4f over %.0f exchanges\n", cpu * 1000 / exchanges,
                    exchanges);
        std::fflush(stdout);
    }

    Options options_;
    relay::port::TVaComm port_;
    Exchange exchange_{port_};
    qint64 lastByteNs_ = 0;
    qint64 framedNs_ = 0;
    std::vector<double> endOfReplyMs_;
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
