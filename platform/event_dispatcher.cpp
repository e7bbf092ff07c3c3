#include "platform/event_dispatcher.h"

#include "platform/system_seams.h"

#if RELAY_USE_LINUX_CALLS
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <array>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>
#endif

namespace relay::platform {

#if RELAY_USE_LINUX_CALLS
namespace {

using Clock = std::chrono::steady_clock;

class EpollDispatcher final : public QAbstractEventDispatcher {
public:
    EpollDispatcher()
        : epoll_(epoll_create1(EPOLL_CLOEXEC)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = wake_;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    }
    ~EpollDispatcher() override {
        ::close(wake_);
        ::close(epoll_);
    }

    bool usable() const { return epoll_ >= 0 && wake_ >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int id, qint64 interval, Qt::TimerType type, QObject* object) override;
    bool unregisterTimer(int id) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int id) override;
    void wakeUp() override;
    void interrupt() override;

private:
    // The notifiers of one descriptor, by QSocketNotifier::Type (Read, Write, Exception).
    using Watchers = std::array<QSocketNotifier*, 3>;
    struct Timer {
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        Clock::time_point due;
        bool firing = false;  // its event is being delivered: a nested loop skips it
    };
    struct Ready {
        int fd;
        int type;
    };

    void watch(int fd, const Watchers& watchers, bool known);
    int waitMs(QEventLoop::ProcessEventsFlags flags) const;
    bool activateSockets(int ready);
    bool activateTimers();
    void drainWake();

    int epoll_;
    int wake_;
    const std::thread::id owner_ = std::this_thread::get_id();
    bool wakePending_ = false;  // a wake-up asked for on the loop's own thread
    std::atomic<bool> interrupted_{false};
    std::unordered_map<int, Watchers> watched_;
    std::unordered_map<int, Timer> timers_;
    std::set<std::pair<Clock::time_point, int>> order_;  // each timer by its moment
    std::array<epoll_event, 256> events_{};
};

void EpollDispatcher::watch(int fd, const Watchers& watchers, bool known) {
    epoll_event event{};
    event.data.fd = fd;
    event.events = (watchers[QSocketNotifier::Read] ? EPOLLIN : 0u) |
                   (watchers[QSocketNotifier::Write] ? EPOLLOUT : 0u) |
                   (watchers[QSocketNotifier::Exception] ? EPOLLPRI : 0u);
    if (event.events == 0) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, &event);  // fails harmlessly on a closed fd
        watched_.erase(fd);
        return;
    }
    if (epoll_ctl(epoll_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
        // A descriptor closed and reused since it was watched: watched afresh.
        epoll_ctl(epoll_, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = int(notifier->socket());
    const auto found = watched_.find(fd);
    const bool known = found != watched_.end();
    Watchers& watchers = known ? found->second : watched_[fd];
    if (!known) {
        watchers = {};
    }
    watchers[notifier->type()] = notifier;
    watch(fd, watchers, known);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const auto found = watched_.find(int(notifier->socket()));
    if (found == watched_.end() || found->second[notifier->type()] != notifier) {
        return;
    }
    found->second[notifier->type()] = nullptr;
    const Watchers watchers = found->second;
    watch(found->first, watchers, true);
}

void EpollDispatcher::registerTimer(int id, qint64 interval, Qt::TimerType type, QObject* object) {
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    timers_[id] = Timer{interval, type, object, due};
    order_.insert({due, id});
}

bool EpollDispatcher::unregisterTimer(int id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) {
        return false;
    }
    order_.erase({found->second.due, id});
    timers_.erase(found);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object) {
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            order_.erase({it->second.due, it->first});
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(
    QObject* object) const {
    QList<TimerInfo> list;
    for (const auto& [id, timer] : timers_) {
        if (timer.object == object) {
            list.append(TimerInfo(id, int(timer.interval), timer.type));
        }
    }
    return list;
}

int EpollDispatcher::remainingTime(int id) {
    const auto found = timers_.find(id);
    if (found == timers_.end()) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(found->second.due - Clock::now());
    return int(std::max<qint64>(0, left.count()));
}

// A call posted on the loop's own thread (a handler's queued call, a deleteLater()) cannot
// find the loop asleep: the next turn takes it and does not sleep, with no eventfd write and
// read. Only another thread's wake-up needs the eventfd.
void EpollDispatcher::wakeUp() {
    if (std::this_thread::get_id() == owner_) {
        wakePending_ = true;
        return;
    }
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

void EpollDispatcher::interrupt() {
    interrupted_ = true;
    wakeUp();
}

void EpollDispatcher::drainWake() {
    quint64 count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(wake_, &count, sizeof count);
}

// How long epoll_wait() may sleep: until the next timer's moment (rounded up), never when
// the caller does not wait or the loop was interrupted.
int EpollDispatcher::waitMs(QEventLoop::ProcessEventsFlags flags) const {
    if (!(flags & QEventLoop::WaitForMoreEvents) || interrupted_ || wakePending_) {
        return 0;
    }
    if (order_.empty()) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(order_.begin()->first - Clock::now());
    return int(std::clamp<qint64>(left.count(), 0, 24 * 3600 * 1000));
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    interrupted_ = false;
    wakePending_ = false;
    emit awake();
    QCoreApplication::sendPostedEvents();
    if (interrupted_) {
        return false;
    }
    const bool ranTimers = activateTimers();
    emit aboutToBlock();
    const int ready =
        epoll_wait(epoll_, events_.data(), int(events_.size()), ranTimers ? 0 : waitMs(flags));
    emit awake();
    bool handled = ranTimers;
    if (ready > 0 && !(flags & QEventLoop::ExcludeSocketNotifiers)) {
        handled = activateSockets(ready) || handled;
    }
    return activateTimers() || handled;
}

// What epoll said is first copied, then each notifier still watching its descriptor is
// told: a handler may stop watching (or delete) any notifier, its own or another's.
bool EpollDispatcher::activateSockets(int ready) {
    std::vector<Ready> due;
    for (int i = 0; i < ready; ++i) {
        const int fd = events_[size_t(i)].data.fd;
        const quint32 got = events_[size_t(i)].events;
        if (fd == wake_) {
            drainWake();
            continue;
        }
        if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            due.push_back({fd, QSocketNotifier::Read});
        }
        if (got & (EPOLLOUT | EPOLLERR)) {
            due.push_back({fd, QSocketNotifier::Write});
        }
        if (got & EPOLLPRI) {
            due.push_back({fd, QSocketNotifier::Exception});
        }
    }
    bool any = false;
    for (const Ready& one : due) {
        const auto found = watched_.find(one.fd);
        if (found == watched_.end() || found->second[size_t(one.type)] == nullptr) {
            continue;
        }
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(found->second[size_t(one.type)], &event);
        any = true;
    }
    return any;
}

// Every timer due now gets its event once; its next moment is one interval on (or one
// interval from now, when it fell behind).
bool EpollDispatcher::activateTimers() {
    const Clock::time_point now = Clock::now();
    std::vector<int> due;
    for (auto it = order_.begin(); it != order_.end() && it->first <= now; ++it) {
        due.push_back(it->second);
    }
    bool any = false;
    for (const int id : due) {
        auto found = timers_.find(id);
        if (found == timers_.end() || found->second.firing) {
            continue;
        }
        Timer& timer = found->second;
        order_.erase({timer.due, id});
        timer.due += std::chrono::milliseconds(timer.interval);
        if (timer.due <= now) {
            timer.due = now + std::chrono::milliseconds(timer.interval);
        }
        order_.insert({timer.due, id});
        timer.firing = true;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(timer.object, &event);
        found = timers_.find(id);  // the handler may have stopped it
        if (found != timers_.end()) {
            found->second.firing = false;
        }
        any = true;
    }
    return any;
}

}  // namespace

void useScalableEventDispatcher() {
    auto* dispatcher = new EpollDispatcher;
    if (!dispatcher->usable()) {
        delete dispatcher;  // out of descriptors already: Qt's own loop then
        return;
    }
    QCoreApplication::setEventDispatcher(dispatcher);
}

#else

void useScalableEventDispatcher() {}

#endif

}  // namespace relay::platform
