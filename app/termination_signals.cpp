#include "app/termination_signals.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace relay::app {
namespace {

volatile std::sig_atomic_t lastSignalSeen = 0;
// Set by the handler, cleared when the signal has been delivered on the program's thread.
volatile std::sig_atomic_t undelivered = 0;

#ifdef Q_OS_UNIX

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

#else

constexpr std::array kSignals = {SIGTERM, SIGINT};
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
#ifdef Q_OS_UNIX
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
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
#ifdef Q_OS_UNIX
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
