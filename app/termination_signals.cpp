#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>

#include "link/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <fcntl.h>
#include <unistd.h>
#endif

namespace relay::app {
namespace {

volatile std::sig_atomic_t lastSignalSeen = 0;
// Set by the handler, cleared when the signal has been delivered on the program's thread.
volatile std::sig_atomic_t undelivered = 0;

#if RELAY_USE_POSIX_CALLS

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// Read end [0] for the event loop, write end [1] for the handler.
int signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int signal) {
    lastSignalSeen = signal;
    undelivered = 1;
    const char byte = static_cast<char>(signal);
    // Nothing can be done about a failed write inside a signal handler.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void drainPipe() {
    char drained[16];
    while (::read(signalPipe[0], drained, sizeof drained) > 0) {
    }
}

bool setNonBlockingCloseOnExec(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// pipe() and fcntl() rather than pipe2(), which not every Unix has.
bool openSignalPipe() {
    if (::pipe(signalPipe) != 0) {
        return false;
    }
    if (setNonBlockingCloseOnExec(signalPipe[0]) && setNonBlockingCloseOnExec(signalPipe[1])) {
        return true;
    }
    for (int& end : signalPipe) {
        ::close(end);
        end = -1;
    }
    return false;
}

#else

// The C library's own signals; SIGHUP where the system has it.
#ifdef SIGHUP
constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};
#else
constexpr std::array kSignals = {SIGTERM, SIGINT};
#endif
constexpr std::chrono::milliseconds kPollPeriod{50};

extern "C" void noteSignal(int signal) {
    lastSignalSeen = signal;
    undelivered = 1;
    std::signal(signal, noteSignal);  // some C libraries reset the handler
}

#endif

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    lastSignalSeen = 0;
    undelivered = 0;
#if RELAY_USE_POSIX_CALLS
    if (!openSignalPipe()) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        drainPipe();
        deliver();
    });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
#else
    poller_ = std::make_unique<QTimer>();
    connect(poller_.get(), &QTimer::timeout, this, &TerminationSignals::deliver);
    poller_->start(kPollPeriod);
    for (int signal : kSignals) {
        std::signal(signal, noteSignal);
    }
#endif
}

TerminationSignals::~TerminationSignals() {
    for (int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    notifier_.reset();
    poller_.reset();
#if RELAY_USE_POSIX_CALLS
    for (int& end : signalPipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
#endif
}

bool TerminationSignals::received() const {
    return lastSignalSeen != 0;
}

int TerminationSignals::lastSignal() const {
    return lastSignalSeen;
}

void TerminationSignals::deliver() {
    if (undelivered == 0) {
        return;
    }
    undelivered = 0;
    emit signalled(lastSignalSeen);
}

}  // namespace relay::app
