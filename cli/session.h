#pragma once
// One relayctl call on the board: opens the port with the call's settings, runs every
// action's commands in the order given, one exchange after the other, through the link's
// Exchange, and keeps what each exchange sent, received and when.
//
// The run stops early, sending nothing more, when the port cannot be opened or is lost
// (failure holds the port's Portuguese message), or when a termination signal comes (it
// ends the wait in progress, a network port's opening included, which is then no failure;
// the command that waited is kept, unframed). A command whose
// reply is empty after the silence does not stop the run.
//
// runSession() must be called with an event loop able to run (from a zero-time timer inside
// QCoreApplication::exec()): each exchange waits in a nested one.

#include <QList>
#include <QString>
#include <functional>

#include "cli/arguments.h"
#include "link/exchange.h"

namespace relay::app {
class TerminationSignals;
}

namespace relay::cli {

struct ExchangeRecord {
    link::Transaction transaction;
    bool framed = false;  // false: the wait was ended by a signal or the port's loss
};

struct ActionRecord {
    const Action* action = nullptr;
    QList<ExchangeRecord> exchanges;
};

struct Outcome {
    QString device;  // the device the port opens
    QList<ActionRecord> actions;
    QString failure;  // the port could not be opened or was lost; empty otherwise
    int signal = 0;   // the termination signal that ended the run, 0 when none

    // Every command sent got a reply that was not empty.
    bool allAnswered() const;
    // 0 every command answered, 1 some reply was empty, 3 the port failed, 128 + the
    // signal when one ended the run.
    int exitStatus() const;
};

// Monotonic milliseconds, the clock of the exchange's times.
double monotonicMs(qint64 ns);

// `onLine` gets each traffic-log line, as exact bytes, when it is logged (for --trace).
Outcome runSession(const Invocation& invocation, app::TerminationSignals& terminationSignals,
                   const std::function<void(qint64 ns, const QByteArray& line)>& onLine);

}  // namespace relay::cli
