#pragma once
// What a relayctl call's session shares, on a port or through relayd: the outcome it builds,
// the termination signal that stops it, and its end. A session runs from the event loop and,
// once done, hands its outcome over from the event loop too, then deletes itself.

#include <QObject>
#include <functional>

#include "cli/session.h"

namespace relay::platform {
class TerminationSignals;
}

namespace relay::cli {

class CallSession : public QObject {
public:
    using OnDone = std::function<void(const Outcome& outcome)>;

protected:
    CallSession(platform::TerminationSignals& terminationSignals, OnDone onDone);

    // Whether the call must send nothing more: a termination signal came (kept in the
    // outcome) or a failure was recorded.
    bool stopped();
    // Hands the outcome to onDone from the event loop, then goes.
    void handOver();

    platform::TerminationSignals& signals_;
    Outcome outcome_;

private:
    OnDone onDone_;
};

}  // namespace relay::cli
