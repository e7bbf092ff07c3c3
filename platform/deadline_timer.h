#pragma once
// A one-shot timer at an absolute moment of the monotonic clock (std::chrono::steady_clock),
// which expires as soon after that moment as the system can tell, and never before it. The
// moment is absolute, so a stall of the thread between computing it and arming the timer
// does not move it; a moment already past expires at once. Setting the timer again moves
// its moment (to the moment it holds, it changes nothing); stopping it drops an expiry that was due
// but not yet delivered.
//
// On Linux the timer is a timerfd watched by the event loop, which wakes within tens of
// microseconds of the moment (the event loop's own poll timeout comes a fifth of a
// millisecond late here); on Windows a waitable timer (high-resolution where the system
// has it) watched by a QWinEventNotifier, since a QTimer there comes in steps of the
// system tick (about 15.6 ms) and can come before its time; elsewhere (and with the
// portable seams) a precise QTimer, rounded up to the next whole millisecond. Where the
// system can deliver an expiry early or late (a notification already under way when the
// timer is set again), expired() is never emitted before the moment.
//
// A timer made with a lead sets the system's timer that long before each moment and waits
// the rest out on the clock, holding its thread for at most the lead: for a program that
// must act at the moment itself where the system wakes a sleeping thread late (a virtual
// machine's idle processor takes a tenth of a millisecond and more). It costs the part of
// the lead that the wake-up did not take, in CPU time, at every expiry: for one timer of a
// window, not for a service's thousand.

#include <QObject>
#include <chrono>
#include <memory>

#include "platform/system_seams.h"

#if !RELAY_USE_LINUX_CALLS && !RELAY_USE_WINDOWS_CALLS
#include <QTimer>
#endif

class QSocketNotifier;
class QWinEventNotifier;

namespace relay::platform {

class DeadlineTimer : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    explicit DeadlineTimer(QObject* parent = nullptr);
    DeadlineTimer(std::chrono::microseconds lead, QObject* parent = nullptr);
    ~DeadlineTimer() override;

    void startAt(Clock::time_point due);
    void stop();
    bool active() const { return active_; }
    // The moment set last (meaningful while active).
    Clock::time_point due() const { return due_; }

signals:
    void expired();

private:
    void arm();
    void disarm();
    void onExpired();
    // When the system's timer is set to expire: the moment less the lead.
    Clock::time_point wakeAt() const { return due_ - lead_; }

    Clock::duration lead_{};
    bool active_ = false;
    Clock::time_point due_{};
#if RELAY_USE_LINUX_CALLS
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
#elif RELAY_USE_WINDOWS_CALLS
    void* handle_ = nullptr;  // the waitable timer's HANDLE
    std::unique_ptr<QWinEventNotifier> notifier_;
#else
    QTimer timer_;
#endif
};

}  // namespace relay::platform
