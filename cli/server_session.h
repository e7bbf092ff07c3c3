#pragma once
// One relayctl call on a board that relayd serves (--server, --board): every action's API
// calls (arguments.h), in the order given, one after the other, through relayd's HTTP API
// with Qt Network. relayd puts each call's commands in the board's queue beside every other
// client's, and answers once the board has replied, with each command and reply in the
// traffic log's readable form; they are read back here into the same Outcome as a port's
// call, so the table, the JSON document and the exit statuses are those of a port.
//
// First the board is asked for (GET /api/boards/NAME): a board relayd does not serve is the
// call's mistake (status 2), and nothing is sent. relayd not answering (nothing listening,
// no such host, no answer within kServerWait), a refused token, and a board whose port is
// not open or is lost mid-call (relayd's 503, with what did go out), and an answer to a
// state that lists more exchanges than relays asked are the line's failure (status 3), with
// a Portuguese message. A termination signal ends the request in progress
// and sends nothing more; relayd may still send that request's commands, in their place in
// the queue. sentNs is when relayctl posted the call; framedNs is sentNs plus the time the
// board took to reply as relayd measured it.
//
// startServerSession() sends the first request and returns; each answer comes back through
// the event loop, and onDone gets the outcome once the call has ended, from the event loop
// too. The session lives as a child of `owner`.

#include <QByteArray>
#include <chrono>
#include <functional>

#include "cli/arguments.h"
#include "cli/session.h"

namespace relay::platform {
class TerminationSignals;
}

namespace relay::cli {

// How long one API call may take, the board's queue in relayd included.
inline constexpr std::chrono::milliseconds kServerWait{30000};

void startServerSession(const Invocation& invocation,
                        platform::TerminationSignals& terminationSignals, const QByteArray& token,
                        const std::function<void(const Outcome& outcome)>& onDone, QObject* owner);

}  // namespace relay::cli
