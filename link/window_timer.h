#pragma once
// A periodic timer with the semantics of a window timer's Enabled switch:
// - enabling a stopped timer starts a full period;
// - enabling a running timer changes nothing (QTimer::start would restart it);
// - disabling stops it at once, and a tick that was due but not yet delivered is dropped;
// - while enabled it ticks every period, again and again; ticks missed while the thread was
//   busy come as one.
// A restart is therefore a disable followed by an enable. restartAt() (re)starts the timer
// with its first tick at a given moment of the monotonic clock (std::chrono::steady_clock),
// the later ones a period apart; a moment already past ticks at once. The moment is
// absolute, so a stall of the thread between computing it and arming the timer does not
// move it.
//
// The period must end on time: a reply is framed by it, 100 ms after its last byte. On Linux
// the timer is a timerfd watched by the event loop, which wakes within tens of microseconds
// of the deadline (the event loop's own poll timeout comes a fifth of a millisecond late
// here); on Windows a waitable timer (high-resolution where the system has it) watched by a
// QWinEventNotifier, since a QTimer there comes in steps of the system tick (about 15.6 ms)
// and can come before its time; elsewhere (and with the portable seams) a precise QTimer,
// whose first tick after restartAt() is rounded up to the next whole millisecond. Where the
// system can deliver a tick early or late (a notification already under way when the timer
// is set again), a tick is never emitted before the moment it is due.

#include <QObject>
#include <QtGlobal>
#include <chrono>
#include <memory>
#include <optional>

#include "link/system_seams.h"

#if !RELAY_USE_LINUX_CALLS && !RELAY_USE_WINDOWS_CALLS
#include <QTimer>
#endif

class QSocketNotifier;
class QWinEventNotifier;

namespace relay::link {

class WindowTimer : public QObject {
    Q_OBJECT

public:
    explicit WindowTimer(std::chrono::milliseconds interval, QObject* parent = nullptr);
    ~WindowTimer() override;

    using Clock = std::chrono::steady_clock;

    void setEnabled(bool enabled);
    void restartAt(Clock::time_point firstTick);
    bool enabled() const { return enabled_; }
    // When the next tick is due; none while disabled.
    std::optional<Clock::time_point> nextTick() const;
    std::chrono::milliseconds interval() const { return interval_; }

signals:
    void OnTimer();

private:
    void arm(bool on);
    void armAt(Clock::time_point firstTick);

    std::chrono::milliseconds interval_;
    bool enabled_ = false;
#if RELAY_USE_LINUX_CALLS
    void onExpired();
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
#elif RELAY_USE_WINDOWS_CALLS
    void onExpired();
    void setDue(Clock::time_point due);
    void* handle_ = nullptr;  // the waitable timer's HANDLE
    std::unique_ptr<QWinEventNotifier> notifier_;
    Clock::time_point due_{};
#else
    QTimer timer_;
#endif
};

}  // namespace relay::link
