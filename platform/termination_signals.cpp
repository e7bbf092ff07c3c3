#include "platform/termination_signals.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <csignal>
#include <mutex>

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <fcntl.h>
#include <unistd.h>
#elif RELAY_USE_WINDOWS_CALLS
#include <windows.h>
#endif

namespace relay::platform {
namespace {

volatile std::sig_atomic_t lastSignalSeen = 0;
// The first stop (any signal but a hang-up): a hang-up that comes after it, before the
// program's thread has taken it, must not hide it, or the program would reload and run on.
volatile std::sig_atomic_t stopSeen = 0;

void noteStop(int signal) {
#ifdef SIGHUP
    if (signal == SIGHUP) {
        return;
    }
#endif
    if (stopSeen == 0) {
        stopSeen = signal;
    }
}
// Set by the handler, cleared when the signal has been delivered on the program's thread.
volatile std::sig_atomic_t undelivered = 0;

// Whether a watcher is built (its handlers installed, on Unix its pipe open), and a stop
// noted while none was, for the next one to take. The lock keeps a stop from reaching a
// watcher that is being torn down.
std::mutex watcherLock;
bool watching = false;
bool stopKept = false;

#if RELAY_USE_POSIX_CALLS

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// Read end [0] for the event loop, write end [1] for the handler.
int signalPipe[2] = {-1, -1};

extern "C" void noteSignal(int signal) {
    noteStop(signal);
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
    noteStop(signal);
    lastSignalSeen = signal;
    undelivered = 1;
    std::signal(signal, noteSignal);  // some C libraries reset the handler
}

#endif

#if RELAY_USE_WINDOWS_CALLS

// A console program on Windows learns of Ctrl+C, Ctrl+Break and its console window being
// closed (or the user logging off) through a handler that the system calls on a thread of
// its own. Each is taken as an interruption, SIGINT, as Ctrl+C is in a Unix terminal.
// Ctrl+C and Ctrl+Break are then handled: the program winds down on its own thread. After
// a close, the system ends the process as soon as the handler returns (and at the latest
// after about 5 s), so the handler waits there for the program to finish: the program's
// own ExitProcess, with its exit status, ends the wait.
constexpr DWORD kCloseGrace = 4500;  // ms, within the system's limit

volatile LONG handlerInstalled = 0;

BOOL WINAPI noteConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            noteSignal(SIGINT);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            noteSignal(SIGINT);
            ::Sleep(kCloseGrace);
            ::ExitProcess(128 + SIGINT);
        default:
            return FALSE;
    }
}

void watchConsole(bool on) {
    if (on != (handlerInstalled != 0)) {
        ::SetConsoleCtrlHandler(noteConsoleEvent, on ? TRUE : FALSE);
        handlerInstalled = on ? 1 : 0;
    }
}

#endif

// The watcher is built: from now on a stop reaches it, and one kept meanwhile does now.
void takeKeptStop() {
    const std::lock_guard lock(watcherLock);
    watching = true;
    if (stopKept) {
        stopKept = false;
        noteSignal(SIGTERM);
    }
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    lastSignalSeen = 0;
    stopSeen = 0;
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
#if RELAY_USE_WINDOWS_CALLS
    watchConsole(true);
#endif
#endif
    takeKeptStop();
}

TerminationSignals::~TerminationSignals() {
    {
        const std::lock_guard lock(watcherLock);
        watching = false;
    }
#if RELAY_USE_WINDOWS_CALLS
    watchConsole(false);
#endif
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
    return stopSeen != 0 ? stopSeen : lastSignalSeen;
}

bool TerminationSignals::isHangUp(int signal) {
#ifdef SIGHUP
    return signal == SIGHUP;
#else
    return signal == kHangUp;
#endif
}

void TerminationSignals::noteHangUp() {
#ifdef SIGHUP
    std::raise(SIGHUP);
#else
    lastSignalSeen = kHangUp;
    undelivered = 1;
#endif
}

void TerminationSignals::noteStop() {
    const std::lock_guard lock(watcherLock);
    if (watching) {
        noteSignal(SIGTERM);
    } else {
        stopKept = true;
    }
}

void TerminationSignals::deliver() {
    if (undelivered == 0) {
        return;
    }
    undelivered = 0;
    emit signalled(lastSignal());
}

}  // namespace relay::platform
