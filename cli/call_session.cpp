/*
 * Gives a session its check for whether to go on and its ending, in which the outcome is delivered
 * first and the object deleted after.
 */
#include "cli/call_session.h"

#include "platform/termination_signals.h"

namespace relay::cli {

CallSession::CallSession(platform::TerminationSignals& terminationSignals, OnDone onDone)
    : signals_(terminationSignals), onDone_(std::move(onDone)) {}

bool CallSession::stopped() {
    if (signals_.received()) {
        outcome_.signal = signals_.lastSignal();
    }
    return outcome_.signal != 0 || !outcome_.failure.isEmpty();
}

void CallSession::handOver() {
    // Queued, so the calling method returns before onDone_ runs.
    QMetaObject::invokeMethod(
        this,
        [this] {
            onDone_(outcome_);
            deleteLater();
        },
        Qt::QueuedConnection);
}

}  // namespace relay::cli
