#include "link/exchange.h"

#include <QEventLoop>
#include <algorithm>
#include <cstring>

#include "link/error.h"
#include "link/refusals.h"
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

Exchange::Exchange(LineSource& source, QObject* parent)
    : QObject(parent), source_(source), ownTimer_(std::make_unique<SystemWindowTimer>()) {
    timer_ = ownTimer_.get();
    wire();
}

Exchange::Exchange(LineSource& source, WindowTimer& timer, QObject* parent)
    : QObject(parent), source_(source), timer_(&timer) {
    wire();
}

Exchange::~Exchange() = default;

void Exchange::wire() {
    connect(&source_, &LineSource::OnRxChar, this, &Exchange::VaComm1RxChar);
    connect(timer_, &WindowTimer::OnTimer, this, &Exchange::Timer1Timer);
    connect(&source_, &LineSource::Lost, this, &Exchange::onLineLost);
}

Transaction Exchange::transact(const QByteArray& command) {
    if (shutDown_) {
        throw ShutDown();
    }
    if (inExchange_) {
        throw Error(refusalMessage(Refusal::Busy));
    }
    tx_command_ = command;
    Transaction transaction{command, {}, 0, 0};
    transaction.reply = ExchangeCommand();
    transaction.sentNs = toNs(sentAt_);
    transaction.framedNs = toNs(framedAt_);
    return transaction;
}

// Sends tx_command, waits for the reply, logs both lines and returns the reply's bytes;
// afterwards rx_buffer is all zero and rx_ready is 0.
QByteArray Exchange::ExchangeCommand() {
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
    QByteArray reply(rx_buffer.data(), rx_count);
    rx_buffer.fill(0);
    rx_count = 0;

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
    SerialLine& line = source_.line();
    try {
        line.WriteText(tx_command_);
    } catch (const WriteFailure& failure) {
        if (failure.handed() > 0) {
            framing_.commandCut(tx_command_.left(failure.handed()), timer_->now());
            publish();
        }
        throw;
    }
    sentAt_ = timer_->now();
    framing_.commandSent(tx_command_, sentAt_, line.TransmitTime(tx_command_.size()),
                         line.ReplyWait());
    publish();
}

void Exchange::run(const QByteArray& command, OnReply onReply) {
    run(QList<QByteArray>{command}, std::move(onReply));
}

void Exchange::run(const QList<QByteArray>& commands, OnReply onReply) {
    if (shutDown_) {
        return;
    }
    queue_.push_back(Job{commands, std::move(onReply)});
    if (running_) {
        return;
    }
    FlagScope running(running_);
    runQueued();
}

void Exchange::runQueued() {
    while (!queue_.empty() && !shutDown_) {
        const Job job = std::move(queue_.front());
        queue_.pop_front();
        try {
            runJob(job);
        } catch (const ShutDown&) {
        } catch (const Error& error) {
            emit commandFailed(error.message());
        }
    }
}

void Exchange::runJob(const Job& job) {
    for (const QByteArray& command : job.commands) {
        const Transaction transaction = transact(command);
        if (job.onReply) {
            job.onReply(transaction);
        }
    }
}

void Exchange::shutDown() {
    shutDown_ = true;
    queue_.clear();
    framing_.abandonWait();
    timer_->stop();
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::VaComm1RxChar() {
    takeUpWhatTheLineHolds();
    publish();
}

void Exchange::Timer1Timer() {
    source_.line().ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.advance(timer_->now());
    publish();
}

// Every byte waiting in the port's queue goes to the core, stamped with the moment it is
// seen here.
void Exchange::takeUpWhatTheLineHolds() {
    SerialLine& line = source_.line();
    char chunk[4096];
    while (line.ReadBufUsed() > 0) {
        const int taken = line.ReadBuf(chunk, int(sizeof chunk));
        if (taken <= 0) {
            return;
        }
        framing_.receive(QByteArray(chunk, taken), timer_->now());
    }
}

void Exchange::takeUpStaleBytes() {
    source_.line().ReceiveNow();
    takeUpWhatTheLineHolds();
    framing_.takeUpUnframed(timer_->now());
    publish();
}

// Hands what the core framed to the log (and the reply to rx_buffer), then sets Timer1 for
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
        timer_->startAt(*due);
    } else {
        timer_->stop();
    }
}

void Exchange::takeReply(const FramingCore::Line& reply) {
    rx_count = int(reply.bytes.size());
    std::memcpy(rx_buffer.data(), reply.bytes.constData(), size_t(rx_count));
    framedAt_ = reply.at;
    rx_ready = 1;
    if (waitLoop_ != nullptr) {
        waitLoop_->quit();
    }
}

void Exchange::onLineLost(const QString& message) {
    takeUpWhatTheLineHolds();
    framing_.frameAll(timer_->now());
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
