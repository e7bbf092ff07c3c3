#include "link/exchange.h"

#include <QEventLoop>
#include <algorithm>
#include <cstring>

#include "link/error.h"
#include "link/serial_line.h"

namespace relay::link {
namespace {

static_assert(Exchange::kMaxReply < Exchange::kBufferSize, "rx_buffer keeps a closing zero");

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

qint64 toNs(FramingCore::Instant instant) {
    return qint64(
        std::chrono::duration_cast<std::chrono::nanoseconds>(instant.time_since_epoch()).count());
}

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
    sendCommand();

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
    framing_.abandonWait();

    rx_ready = 0;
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

// The write returns once the driver holds the bytes; what the core logs as sent is what was
// handed over. A write that fails part way logs the part the system took (when any) and
// awaits no reply.
void Exchange::sendCommand() {
    try {
        line_.WriteText(tx_command);
    } catch (const WriteFailure& failure) {
        if (failure.handed() > 0) {
            framing_.commandCut(tx_command.left(failure.handed()), Clock::now());
            publish();
        }
        throw;
    }
    sentAt_ = Clock::now();
    framing_.commandSent(tx_command, sentAt_, line_.TransmitTime(tx_command.size()),
                         line_.ReplyWait());
    publish();
}

Transaction Exchange::transact(const QByteArray& command) {
    tx_command = command;
    Transaction transaction{command, {}, 0, 0};
    transaction.reply = ExchangeCommand();
    transaction.sentNs = toNs(sentAt_);
    transaction.framedNs = toNs(framedAt_);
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
    framing_.abandonWait();
    Timer1.setEnabled(false);
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::VaComm1RxChar(QObject* /*sender*/, int /*count*/) {
    takeUpWhatTheLineHolds();
    publish();
}

void Exchange::Timer1Timer(QObject* /*sender*/) {
    line_.ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.advance(Clock::now());
    publish();
}

// Every byte waiting in the port's queue goes to the core, stamped with the moment it is
// seen here.
void Exchange::takeUpWhatTheLineHolds() {
    char chunk[4096];
    while (line_.ReadBufUsed() > 0) {
        const int taken = line_.ReadBuf(chunk, int(sizeof chunk));
        if (taken <= 0) {
            return;
        }
        framing_.receive(QByteArray(chunk, taken), Clock::now());
    }
}

void Exchange::takeUpStaleBytes() {
    line_.ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.takeUpUnframed(Clock::now());
    publish();
}

// Hands what the core framed to the log (and the reply to rx_buffer), then arms Timer1 for
// the core's next deadline.
void Exchange::publish() {
    for (const FramingCore::Line& line : framing_.takeLines()) {
        if (line.kind == FramingCore::LineKind::Sent) {
            emit lineLogged(kSentPrefix + line.bytes);
            continue;
        }
        if (line.kind == FramingCore::LineKind::Reply) {
            takeReply(line);
            emit lineLogged(kReceivedPrefix + line.bytes, {toNs(sentAt_), toNs(line.at)});
            continue;
        }
        emit lineLogged(kReceivedPrefix + line.bytes);
    }
    if (const std::optional<FramingCore::Instant> due = framing_.deadline(); due && !shutDown_) {
        Timer1.restartAt(*due);
    } else {
        Timer1.setEnabled(false);
    }
}

void Exchange::takeReply(const FramingCore::Line& reply) {
    rxCount_ = int(reply.bytes.size());
    std::memcpy(rx_buffer.data(), reply.bytes.constData(), size_t(rxCount_));
    framedAt_ = reply.at;
    rx_ready = 1;
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::onLineLost(const QString& message) {
    takeUpWhatTheLineHolds();
    framing_.frameAll(Clock::now());
    publish();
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

}  // namespace relay::link
