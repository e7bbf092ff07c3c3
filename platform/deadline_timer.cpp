#include "platform/deadline_timer.h"

#include <algorithm>

#if RELAY_USE_LINUX_CALLS
#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#elif RELAY_USE_WINDOWS_CALLS
#include <windows.h>
#include <QWinEventNotifier>
#endif

namespace relay::platform {

// The same moment again leaves the system's timer as it is: an exchange sets its deadline
// after every piece of a reply, and most often the moment has not moved.
void DeadlineTimer::startAt(Clock::time_point due) {
    if (active_ && due == due_) {
        return;
    }
    active_ = true;
    due_ = due;
    arm();
}

void DeadlineTimer::stop() {
    if (active_) {
        active_ = false;
        disarm();
    }
}

DeadlineTimer::DeadlineTimer(std::chrono::microseconds lead, QObject* parent)
    : DeadlineTimer(parent) {
    lead_ = std::max<Clock::duration>(lead, Clock::duration::zero());
}

// An expiry before the moment less the lead (a notification under way when the timer was set
// again, or a system clock not quite the monotonic one) sets the timer again for what is
// left; within the lead, the rest is waited out here.
void DeadlineTimer::onExpired() {
    if (!active_) {
        return;
    }
    if (Clock::now() < wakeAt()) {
        arm();
        return;
    }
    while (Clock::now() < due_) {
    }
    active_ = false;
    emit expired();
}

#if RELAY_USE_LINUX_CALLS

namespace {

timespec toTimespec(std::chrono::nanoseconds time) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(time - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        qFatal("timerfd_create failed: %s", strerror(errno));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
            onExpired();
        }
    });
}

DeadlineTimer::~DeadlineTimer() {
    notifier_.reset();
    ::close(fd_);
}

// steady_clock is CLOCK_MONOTONIC here, the timerfd's own clock. Setting the timer, armed
// or not, also clears expirations not yet read.
void DeadlineTimer::arm() {
    timespec first = toTimespec(wakeAt().time_since_epoch());
    if (first.tv_sec == 0 && first.tv_nsec == 0) {
        first.tv_nsec = 1;  // zero would disarm the timer
    }
    const itimerspec setting{{}, first};
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void DeadlineTimer::disarm() {
    const itimerspec setting{};
    timerfd_settime(fd_, 0, &setting, nullptr);
}

#elif RELAY_USE_WINDOWS_CALLS

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// A high-resolution timer (Windows 10 1803 and later) wakes within about half a
// millisecond; elsewhere (older systems, wine) a plain one, in steps of the system tick.
HANDLE makeWaitableTimer() {
    HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                            TIMER_ALL_ACCESS);
    if (timer == nullptr) {
        timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    if (timer == nullptr) {
        qFatal("CreateWaitableTimerEx failed: error %lu", ::GetLastError());
    }
    return timer;
}

}  // namespace

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent), handle_(makeWaitableTimer()) {
    notifier_ = std::make_unique<QWinEventNotifier>(static_cast<HANDLE>(handle_));
    connect(notifier_.get(), &QWinEventNotifier::activated, this, &DeadlineTimer::onExpired);
}

DeadlineTimer::~DeadlineTimer() {
    notifier_.reset();
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

// A waitable timer counts a relative time in 100 ns steps (a negative due time), so the
// moment is turned into what is left of it.
void DeadlineTimer::arm() {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt() - Clock::now());
    LARGE_INTEGER relative;
    relative.QuadPart = -std::max<LONGLONG>(left.count() / 100, 1);
    ::SetWaitableTimer(static_cast<HANDLE>(handle_), &relative, 0, nullptr, nullptr, FALSE);
}

void DeadlineTimer::disarm() {
    ::CancelWaitableTimer(static_cast<HANDLE>(handle_));
}

#else

DeadlineTimer::DeadlineTimer(QObject* parent) : QObject(parent), timer_(this) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &DeadlineTimer::onExpired);
}

DeadlineTimer::~DeadlineTimer() = default;

void DeadlineTimer::arm() {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wakeAt() - Clock::now());
    timer_.start(std::max(left, std::chrono::milliseconds(0)));
}

void DeadlineTimer::disarm() {
    timer_.stop();
}

#endif

}  // namespace relay::platform
