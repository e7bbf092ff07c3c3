#include "link/window_timer.h"

#include <algorithm>

#if RELAY_USE_LINUX_CALLS
#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#elif RELAY_USE_WINDOWS_CALLS
#include <windows.h>
#include <QWinEventNotifier>
#endif

namespace relay::link {

void WindowTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    arm(enabled);
}

void WindowTimer::restartAt(Clock::time_point firstTick) {
    enabled_ = true;
    armAt(firstTick);
}

#if RELAY_USE_LINUX_CALLS

namespace {

timespec toTimespec(std::chrono::nanoseconds period) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(period);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(period - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval) {
    fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) {
        qFatal("timerfd_create failed: %s", strerror(errno));
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &WindowTimer::onExpired);
}

WindowTimer::~WindowTimer() {
    notifier_.reset();
    ::close(fd_);
}

// Setting the timer, armed or not, also clears expirations not yet read, so a tick that
// was due before a disable is never delivered after it.
void WindowTimer::arm(bool on) {
    const timespec period = on ? toTimespec(interval_) : timespec{};
    const itimerspec setting{period, period};
    timerfd_settime(fd_, 0, &setting, nullptr);
}

// steady_clock is CLOCK_MONOTONIC here, the timerfd's own clock.
void WindowTimer::armAt(Clock::time_point firstTick) {
    timespec first = toTimespec(firstTick.time_since_epoch());
    if (first.tv_sec == 0 && first.tv_nsec == 0) {
        first.tv_nsec = 1;  // zero would disarm the timer
    }
    const itimerspec setting{toTimespec(interval_), first};
    timerfd_settime(fd_, TFD_TIMER_ABSTIME, &setting, nullptr);
}

std::optional<WindowTimer::Clock::time_point> WindowTimer::nextTick() const {
    itimerspec setting{};
    if (!enabled_ || timerfd_gettime(fd_, &setting) != 0) {
        return std::nullopt;
    }
    const Clock::time_point now = Clock::now();
    return now + std::chrono::seconds(setting.it_value.tv_sec) +
           std::chrono::nanoseconds(setting.it_value.tv_nsec);
}

void WindowTimer::onExpired() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || !enabled_) {
        return;
    }
    emit OnTimer();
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

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval), handle_(makeWaitableTimer()) {
    notifier_ = std::make_unique<QWinEventNotifier>(static_cast<HANDLE>(handle_));
    connect(notifier_.get(), &QWinEventNotifier::activated, this, &WindowTimer::onExpired);
}

WindowTimer::~WindowTimer() {
    notifier_.reset();
    ::CloseHandle(static_cast<HANDLE>(handle_));
}

// One expiry at a time, at `due` on the monotonic clock: a waitable timer counts a relative
// time in 100 ns steps (a negative due time), so the moment is turned into what is left of it.
void WindowTimer::setDue(Clock::time_point due) {
    due_ = due;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now());
    LARGE_INTEGER relative;
    relative.QuadPart = -std::max<LONGLONG>(left.count() / 100, 1);
    ::SetWaitableTimer(static_cast<HANDLE>(handle_), &relative, 0, nullptr, nullptr, FALSE);
}

void WindowTimer::arm(bool on) {
    if (on) {
        setDue(Clock::now() + interval_);
    } else {
        ::CancelWaitableTimer(static_cast<HANDLE>(handle_));
    }
}

void WindowTimer::armAt(Clock::time_point firstTick) {
    setDue(firstTick);
}

std::optional<WindowTimer::Clock::time_point> WindowTimer::nextTick() const {
    if (!enabled_) {
        return std::nullopt;
    }
    return due_;
}

// A notification can be under way when the timer is set again (the notifier's wait ended
// just before), and the timer's own clock is not quite the monotonic one: an expiry before
// the moment due sets the timer again for what is left, and emits nothing.
void WindowTimer::onExpired() {
    if (!enabled_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    if (now < due_) {
        setDue(due_);
        return;
    }
    // Periods missed while the thread was busy come as this one tick.
    Clock::time_point next = due_ + interval_;
    while (next <= now) {
        next += interval_;
    }
    setDue(next);
    emit OnTimer();
}

#else

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval), timer_(this) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (timer_.interval() != interval_.count()) {
            timer_.setInterval(interval_);  // after a first tick set by armAt()
        }
        emit OnTimer();
    });
}

WindowTimer::~WindowTimer() = default;

void WindowTimer::arm(bool on) {
    if (on) {
        timer_.start(interval_);
    } else {
        timer_.stop();
    }
}

std::optional<WindowTimer::Clock::time_point> WindowTimer::nextTick() const {
    if (!enabled_ || !timer_.isActive()) {
        return std::nullopt;
    }
    return Clock::now() + std::chrono::milliseconds(timer_.remainingTime());
}

void WindowTimer::armAt(Clock::time_point firstTick) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(firstTick - Clock::now());
    timer_.start(std::max(left, std::chrono::milliseconds(0)));
}

#endif

}  // namespace relay::link
