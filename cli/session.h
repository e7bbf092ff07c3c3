#pragma once
// One relayctl call on the board: opens the port with the call's settings, runs every
// action's commands in the order given, one exchange after the other, through the link's
// Exchange, and keeps what each exchange sent, received and when.
//
// The run stops early, sending nothing more, when the port cannot be opened or is lost
// (failure holds the port's Portuguese message), or when a termination signal comes (it
// ends the wait in progress, a network port's opening included, which is then no failure;
// the command that waited is kept, unframed, with the bytes of its reply received by
// then). A command whose reply is empty after the silence does not stop the run, nor does a
// state reply that is no reading (state_reading.h). Bytes that came while no command waited
// for them (a server's banner, bytes beyond a reply's 255) are kept apart, with when they
// were logged.
//
// startSession() queues the call's work and returns; the exchange runs it from the event
// loop, and onDone gets the outcome once the call has ended, from the event loop too.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>

class QObject;

#include "cli/arguments.h"
#include "link/exchange.h"

namespace relay::platform {
class TerminationSignals;
}

namespace relay::cli {

struct ExchangeRecord {
    link::Transaction transaction;
    // false: the wait was ended by a signal or the port's loss; the reply holds what had come
    // of it by then
    bool framed = false;
};

struct ActionRecord {
    const Action* action = nullptr;
    QList<ExchangeRecord> exchanges;
};

// Bytes that no command waited for, logged as a line of their own.
struct UnaskedLine {
    QByteArray bytes;
    qint64 loggedNs = 0;
};

struct Outcome {
    QString device;              // the device the port opens
    qsizetype commandCount = 0;  // the commands the call holds, sent or not
    QList<ActionRecord> actions;
    QList<UnaskedLine> unasked;
    QString failure;                 // the port could not be opened or was lost; empty otherwise
    int failureStatus = 3;           // the exit status of the failure (2: relayd has no such board)
    int signal = 0;                  // the termination signal that ended the run, 0 when none
    QHash<int, QString> relayNames;  // through relayd: each named relay's name (relayd's file)

    // Every command of the call was sent and got a reply that was not empty; false when
    // nothing was sent.
    bool allAnswered() const;
    // Every state reply that was framed reads as on or off.
    bool allStatesRead() const;
    // 0 every command answered (and every state read), 1 some reply was empty or some state
    // reply no reading, failureStatus (3) the port failed, 128 + the signal when one ended
    // the run.
    int exitStatus() const;
};

// Monotonic milliseconds, the clock of the exchange's times.
double monotonicMs(qint64 ns);

// `onLine` gets each traffic-log line, as exact bytes, when it is logged (for --trace). The
// session lives as a child of `owner`.
void startSession(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
                  const std::function<void(qint64 ns, const QByteArray& line)>& onLine,
                  const std::function<void(const Outcome& outcome)>& onDone, QObject* owner);

}  // namespace relay::cli
