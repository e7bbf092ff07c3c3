#include "app/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QWidget>
#include <array>
#include <csignal>

namespace relay::app {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

// Read end [0] for the event loop, write end [1] for the handler.
int signalPipe[2] = {-1, -1};

extern "C" void writeToSignalPipe(int /*signal*/) {
    const char byte = 1;
    // Nothing can be done about a failed write inside a signal handler.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QWidget& window) : window_(window) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::onSignalled);
    struct sigaction action {};
    action.sa_handler = writeToSignalPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    for (int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    notifier_.reset();
    for (int& end : signalPipe) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void TerminationSignals::onSignalled() {
    char drained[16];
    while (::read(signalPipe[0], drained, sizeof drained) > 0) {
    }
    window_.close();
}

}  // namespace relay::app
