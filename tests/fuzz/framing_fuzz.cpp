// Feeds the exchange's framing arbitrary schedules of arriving bytes, silences, commands
// started at any moment and lost ports, over an in-memory line. Each schedule must end with
// every wait over, rx_buffer's closing zero intact at every step, and every byte that
// arrived logged exactly once, in arrival order.
//
// A silence is played by calling the tick handler while the silence timer runs, as the
// timer would after 100 ms without bytes.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/error.h"
#include "link/exchange.h"
#include "link/serial_line.h"

namespace {

using relay::link::Error;
using relay::link::Exchange;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "framing fault: %s\n", what);
        std::abort();
    }
}

class MemoryLine : public relay::link::SerialLine {
public:
    bool open = true;
    QByteArray queue;

    void WriteText(const QByteArray& text) override {
        if (!open) {
            throw Error(QStringLiteral("porta fechada"));
        }
        sent += text;
    }
    int ReadBufUsed() const override { return int(queue.size()); }
    int ReadBuf(char* buffer, int count) override {
        const int taken = std::min(count, ReadBufUsed());
        std::memcpy(buffer, queue.constData(), size_t(taken));
        queue.remove(0, taken);
        return taken;
    }
    void arrive(const QByteArray& bytes) {
        queue += bytes;
        emit OnRxChar(int(bytes.size()));
    }
    void lose() {
        open = false;
        emit Lost(QStringLiteral("porta perdida"));
    }

    QByteArray sent;
};

// Reads the schedule out of the fuzzer's bytes.
class Schedule {
public:
    Schedule(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return done() ? 0 : data_[at_++]; }
    QByteArray bytes(size_t count) {
        count = std::min(count, size_ - at_);
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), qsizetype(count));
        at_ += count;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

class Player : public QObject {
public:
    Player(const uint8_t* data, size_t size) : schedule_(data, size) {
        connect(&exchange_, &Exchange::lineLogged, this, [this](const QByteArray& line) {
            if (line.startsWith(Exchange::kReceivedPrefix)) {
                logged_ += line.mid(4);
            } else {
                loggedSent_ += line.mid(4);
            }
        });
    }

    void play() {
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(0, this, [this] { step(); });
        loop.exec();
        require(!exchange_.waiting(), "a wait did not end");
        require(logged_ == arrived_, "received bytes lost, repeated or reordered in the log");
        require(loggedSent_ == line_.sent, "sent bytes and their log differ");
        require(line_.queue.isEmpty(), "bytes left unframed");
    }

private:
    void step() {
        require(exchange_.rx_buffer.back() == 0, "rx_buffer lost its closing zero");
        if (schedule_.done()) {
            drain();
            return;
        }
        QTimer::singleShot(0, this, [this] { step(); });
        const uint8_t op = schedule_.byte();
        switch (op % 6) {
            case 0:
            case 1:
                arrive(schedule_.bytes(op / 6 % 16 + 1));
                break;
            case 2:
                silence();
                break;
            case 3:
                startCommand();
                break;
            case 4:
                arrive(schedule_.bytes(size_t(op) * 3));
                break;
            case 5:
                loseOrReopen();
                break;
        }
    }

    void arrive(const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        arrived_ += bytes;
        line_.arrive(bytes);
    }

    void silence() {
        if (exchange_.Timer1.enabled()) {
            exchange_.Timer1Timer(&exchange_.Timer1);
        }
    }

    void startCommand() {
        const QByteArray command = "2;" + QByteArray::number(++commands_ % 7 + 1) + ";\r";
        exchange_.run([this, command] {
            exchange_.tx_command = command;
            const QByteArray reply = exchange_.ExchangeCommand();
            require(reply.size() <= Exchange::kMaxReply, "reply longer than the buffer");
            require(exchange_.rx_ready == 0, "rx_ready left set");
        });
    }

    void loseOrReopen() {
        if (line_.open) {
            line_.lose();
        } else {
            line_.open = true;
        }
    }

    // Silence until every wait is over and nothing waits to be framed.
    void drain() {
        if (exchange_.waiting() || exchange_.Timer1.enabled() || !line_.queue.isEmpty()) {
            silence();
            QTimer::singleShot(0, this, [this] { drain(); });
            return;
        }
        loop_->quit();
    }

    Schedule schedule_;
    MemoryLine line_;
    Exchange exchange_{line_};
    QByteArray arrived_;
    QByteArray logged_;
    QByteArray loggedSent_;
    int commands_ = 0;
    QEventLoop* loop_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "framing_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    Player(data, size).play();
    return 0;
}
