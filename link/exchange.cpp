#include "link/exchange.h"

#include <QEventLoop>
#include <algorithm>

#include "link/error.h"
#include "link/serial_line.h"

namespace relay::link {
namespace {

// Sets a flag for the life of a scope, whatever way the scope is left.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
};

}  // namespace

Exchange::Exchange(SerialLine& line, QObject* parent) : QObject(parent), line_(line) {
    connect(&line_, &SerialLine::OnRxChar, this,
            [this](int count) { VaComm1RxChar(&line_, count); });
    connect(&Timer1, &WindowTimer::OnTimer, this, [this] { Timer1Timer(&Timer1); });
    connect(&line_, &SerialLine::Lost, this, &Exchange::onLineLost);
}

Exchange::~Exchange() = default;

QByteArray Exchange::ExchangeCommand() {
    if (shutDown_) {
        throw ShutDown();
    }
    if (inExchange_) {
        throw Error(QStringLiteral("Outro comando ainda aguarda a resposta da placa."));
    }
    FlagScope inExchange(inExchange_);
    lostMessage_.clear();
    takeUpStaleBytes();

    line_.WriteText(tx_command);
    commandGone_ = WindowTimer::Clock::now() + line_.TransmitTime(tx_command.size());
    emit lineLogged(kSentPrefix + tx_command);

    awaitingReply_ = true;
    Timer1.restartAt(commandGone_ + kSilence);
    QEventLoop loop;
    waitLoop_ = &loop;
    while (!rx_ready && !shutDown_ && lostMessage_.isEmpty()) {
        // A loop that cannot run (the application is quitting) returns at once: stop waiting
        // rather than spin.
        if (loop.exec() != 0) {
            shutDown();
        }
    }
    waitLoop_ = nullptr;
    awaitingReply_ = false;

    rx_ready = 0;
    if (line_.ReadBufUsed() == 0) {
        Timer1.setEnabled(false);
    }
    QByteArray reply(rx_buffer.data(), rxCount_);
    rx_buffer.fill(0);
    rxCount_ = 0;

    if (!lostMessage_.isEmpty()) {
        throw Error(lostMessage_);
    }
    if (shutDown_) {
        throw ShutDown();
    }
    return reply;
}

Transaction Exchange::transact(const QByteArray& command) {
    const auto nowNs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
    Transaction transaction{command, {}, 0, 0};
    tx_command = command;
    transaction.sentNs = nowNs();
    transaction.reply = ExchangeCommand();
    transaction.framedNs = nowNs();
    return transaction;
}

void Exchange::run(std::function<void()> command) {
    if (shutDown_) {
        return;
    }
    queue_.push_back(std::move(command));
    if (running_) {
        return;
    }
    FlagScope running(running_);
    runQueued();
}

void Exchange::runQueued() {
    while (!queue_.empty() && !shutDown_) {
        const std::function<void()> command = std::move(queue_.front());
        queue_.pop_front();
        try {
            command();
        } catch (const ShutDown&) {
        } catch (const Error& error) {
            emit commandFailed(error.message());
        }
    }
}

void Exchange::shutDown() {
    shutDown_ = true;
    queue_.clear();
    Timer1.setEnabled(false);
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::VaComm1RxChar(QObject* /*sender*/, int /*count*/) {
    bytesSeen_ = true;
    restartSilence();
    if (line_.ReadBufUsed() >= kMaxReply) {
        frame();
    }
}

// The silence after the bytes just seen, and while a reply is awaited, never shorter than
// the silence after the command has left.
void Exchange::restartSilence() {
    const auto now = WindowTimer::Clock::now();
    Timer1.restartAt(std::max(now, awaitingReply_ ? commandGone_ : now) + kSilence);
}

void Exchange::Timer1Timer(QObject* /*sender*/) {
    bytesSeen_ = false;
    line_.ReceiveNow();
    if (bytesSeen_) {
        return;  // bytes seen just now: their receive event restarted the silence
    }
    frame();
}

// Frames what is waiting: the reply of a waiting command first, then whole buffers of
// whatever is left. A remainder shorter than a buffer gets a new silence period.
void Exchange::frame() {
    Timer1.setEnabled(false);
    do {
        frameOne();
    } while (line_.ReadBufUsed() >= kMaxReply);
    if (line_.ReadBufUsed() > 0) {
        Timer1.setEnabled(true);
    }
}

void Exchange::frameOne() {
    const int waitingBytes = std::min(line_.ReadBufUsed(), kMaxReply);
    if (awaitingReply_) {
        awaitingReply_ = false;
        rxCount_ = waitingBytes > 0 ? line_.ReadBuf(rx_buffer.data(), waitingBytes) : 0;
        logReceived(rx_buffer.data(), rxCount_);
        rx_ready = 1;
        if (waitLoop_ != nullptr) {
            waitLoop_->quit();
        }
        return;
    }
    if (waitingBytes == 0) {
        return;
    }
    // Not a reply: a reply framed earlier may still sit in rx_buffer, so use a buffer of
    // its own.
    std::array<char, kBufferSize> unsolicited{};
    logReceived(unsolicited.data(), line_.ReadBuf(unsolicited.data(), waitingBytes));
}

void Exchange::takeUpStaleBytes() {
    line_.ReceiveNow();
    while (line_.ReadBufUsed() > 0) {
        frameOne();
    }
    Timer1.setEnabled(false);
}

void Exchange::onLineLost(const QString& message) {
    frame();
    takeUpStaleBytes();
    queue_.clear();
    if (!inExchange_) {
        emit commandFailed(message);
        return;
    }
    lostMessage_ = message;
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::logReceived(const char* bytes, int count) {
    emit lineLogged(kReceivedPrefix + QByteArray(bytes, count));
}

}  // namespace relay::link
