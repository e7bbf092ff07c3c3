#include "link/window_timer.h"

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#endif

namespace relay::link {

void WindowTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    arm(enabled);
}

#ifdef Q_OS_LINUX

namespace {

timespec toTimespec(std::chrono::milliseconds period) {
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

void WindowTimer::onExpired() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || !enabled_) {
        return;
    }
    emit OnTimer();
}

#else

WindowTimer::WindowTimer(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), interval_(interval), timer_(this) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &WindowTimer::OnTimer);
}

WindowTimer::~WindowTimer() = default;

void WindowTimer::arm(bool on) {
    if (on) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

#endif

}  // namespace relay::link
