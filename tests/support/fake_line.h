#pragma once
// A line and a clock that a test sets, for the exchange's own rules at exact moments: the
// FakeClock is the exchange's Timer1 and the clock it reads, and time moves only from one
// thing that happens to the next (a piece of a reply, a loss, the timer's tick), each run
// from the event loop with the clock at its moment. Nothing waits on the machine's own
// time, so a loaded machine changes nothing that a test sees.
//
// The FakeLine plays the board: each command it is handed is recorded with its moment, and
// answered by the script the test gave, each piece at its own offset from the command.
// Bytes join the line's queue announced (OnRxChar at once) or held by the device until the
// exchange looks (ReceiveNow), as bytes that came while the thread was held up.

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include "link/reply_timer.h"
#include "link/serial_line.h"

namespace relay::testing {

class FakeClock : public link::ReplyTimer {
    Q_OBJECT

public:
    using Duration = std::chrono::nanoseconds;

    // Where the clock starts: far from zero, so that no moment reads as "none".
    static constexpr Clock::time_point kStart{std::chrono::seconds(1000)};

    Clock::time_point now() const override { return now_; }
    void startAt(Clock::time_point due) override;
    void stop() override { due_.reset(); }
    bool active() const override { return due_.has_value(); }

    // `action` happens `delay` after now, from the event loop, the clock at its moment;
    // things due at the same moment happen in the order given, before the tick.
    void after(Duration delay, std::function<void()> action);
    // Moves the clock on within what is happening now: the thread held up for `time`.
    void stall(Duration time) { now_ += time; }
    // Runs the event loop until nothing is left to happen, the timer idle included.
    void settle();
    // What to do when nothing is left to happen, once the event loop has handled what the
    // last thing set off (a test's check that no wait is stuck).
    void whenNothingLeft(std::function<void()> check) { nothingLeft_ = std::move(check); }

    // Milliseconds from kStart, for exact checks of moments the exchange reports.
    static double msFromStart(qint64 ns);

private:
    void post();
    void step();

    Clock::time_point now_ = kStart;
    std::optional<Clock::time_point> due_;
    std::multimap<Clock::time_point, std::function<void()>> actions_;
    std::function<void()> nothingLeft_;
    bool posted_ = false;
};

class FakeLine : public link::SerialLine {
    Q_OBJECT

public:
    // A piece of an answer, `at` after the command was handed over.
    struct Piece {
        FakeClock::Duration at;
        QByteArray bytes;
    };
    using Answer = QList<Piece>;
    struct Written {
        QByteArray bytes;
        FakeClock::Clock::time_point at;
    };

    explicit FakeLine(FakeClock& clock) : clock_(clock) {}

    // How the board answers each command; the default says nothing.
    void answerWith(std::function<Answer(const QByteArray& command)> answer) {
        answer_ = std::move(answer);
    }
    // The next write hands only `handed` bytes over (those alone are written()) and fails;
    // a closed line fails whole.
    void failNextWrite(qsizetype handed) { failAfter_ = handed; }
    // The same, the line found gone inside that write (Lost raised before the write fails),
    // as a device pulled during a write is.
    void loseInNextWrite(qsizetype handed, const QString& message) {
        failAfter_ = handed;
        loseInWrite_ = message;
    }
    void close() { open_ = false; }
    void setTransmitTime(std::chrono::microseconds time) { transmitTime_ = time; }
    void setReplyWait(std::chrono::milliseconds wait) { replyWait_ = wait; }

    // Bytes join the queue now, announced.
    void arrive(const QByteArray& bytes);
    // Bytes the device holds now and announces only when asked (ReceiveNow).
    void arriveUnannounced(const QByteArray& bytes) { device_ += bytes; }
    // The line fails now: it closes and raises Lost.
    void lose(const QString& message);

    const QList<Written>& written() const { return written_; }
    QList<QByteArray> commands() const;

    void WriteText(const QByteArray& text) override;
    int ReadBufUsed() const override { return int(queue_.size()); }
    int ReadBuf(char* buffer, int count) override;
    void ReceiveNow() override;
    std::chrono::microseconds TransmitTime(qsizetype) const override { return transmitTime_; }
    std::chrono::milliseconds ReplyWait() const override { return replyWait_; }

private:
    FakeClock& clock_;
    std::function<Answer(const QByteArray&)> answer_;
    std::optional<qsizetype> failAfter_;
    std::optional<QString> loseInWrite_;
    bool open_ = true;
    std::chrono::microseconds transmitTime_{0};
    std::chrono::milliseconds replyWait_{0};
    QByteArray queue_;
    QByteArray device_;
    QList<Written> written_;
};

}  // namespace relay::testing
