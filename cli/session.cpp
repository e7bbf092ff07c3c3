#include "cli/session.h"

#include "cli/state_reading.h"
#include "link/error.h"
#include "link/transaction_clock.h"
#include "platform/termination_signals.h"
#include "port/va_comm.h"
#include "settings/port_setup.h"

namespace relay::cli {
namespace {

class Session {
public:
    Session(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
            const std::function<void(qint64, const QByteArray&)>& onLine)
        : invocation_(invocation), signals_(terminationSignals), exchange_(port_) {
        QObject::connect(&exchange_, &link::Exchange::lineLogged,
                         [this, onLine](const QByteArray& line, const link::LineTiming& timing) {
                             const qint64 ns = link::nowNs();
                             keepIfUnasked(line, timing, ns);
                             onLine(ns, line);
                         });
        // The port lost between two commands: the exchange reports it here.
        QObject::connect(&exchange_, &link::Exchange::commandFailed,
                         [this](const QString& message) { fail(message); });
        // A signal during a wait ends it, the opening's too; stopped() then sends nothing
        // more.
        QObject::connect(&signals_, &platform::TerminationSignals::signalled, &exchange_,
                         &link::Exchange::shutDown);
        QObject::connect(&signals_, &platform::TerminationSignals::signalled, &port_,
                         &port::TVaComm::Close);
    }

    Outcome run() {
        configure();
        outcome_.device = port_.Device();
        for (const Action& action : invocation_.actions) {
            outcome_.commandCount += action.commands.size();
        }
        if (stopped()) {
            return outcome_;
        }
        try {
            port_.Open();
        } catch (const link::Error& error) {
            if (!stopped()) {  // an opening ended by a signal is no failure of the port
                fail(error.message());
            }
            return outcome_;
        }
        for (const Action& action : invocation_.actions) {
            outcome_.actions.append(ActionRecord{&action, {}});
            if (!runAction(action, outcome_.actions.last())) {
                break;
            }
        }
        port_.Close();
        return outcome_;
    }

private:
    void configure() {
        settings::setUpPort(port_, invocation_.port, invocation_.rate, invocation_.framing);
    }

    bool stopped() {
        if (signals_.received()) {
            outcome_.signal = signals_.lastSignal();
        }
        return outcome_.signal != 0 || !outcome_.failure.isEmpty();
    }

    // A received line that is no command's reply.
    void keepIfUnasked(const QByteArray& line, const link::LineTiming& timing, qint64 ns) {
        const QByteArray received(link::Exchange::kReceivedPrefix);
        if (line.startsWith(received) && !timing.isReply()) {
            outcome_.unasked.append({line.mid(received.size()), ns});
        }
    }

    void fail(const QString& message) {
        if (outcome_.failure.isEmpty()) {
            outcome_.failure = message;
        }
    }

    // False when the run must stop.
    bool runAction(const Action& action, ActionRecord& record) {
        for (const QByteArray& command : action.commands) {
            if (stopped()) {
                return false;
            }
            ExchangeRecord exchange{{command, {}, link::nowNs(), 0}, false};
            try {
                exchange.transaction = exchange_.transact(command);
                exchange.framed = true;
            } catch (const link::ShutDown&) {
            } catch (const link::Error& error) {
                fail(error.message());
            }
            record.exchanges.append(exchange);
        }
        return !stopped();
    }

    const Invocation& invocation_;
    platform::TerminationSignals& signals_;
    port::TVaComm port_;
    link::Exchange exchange_;
    Outcome outcome_;
};

}  // namespace

bool Outcome::allAnswered() const {
    qsizetype answered = 0;
    for (const ActionRecord& action : actions) {
        for (const ExchangeRecord& exchange : action.exchanges) {
            if (!exchange.framed || exchange.transaction.reply.isEmpty()) {
                return false;
            }
            ++answered;
        }
    }
    return answered > 0 && answered == commandCount;
}

bool Outcome::allStatesRead() const {
    for (const ActionRecord& action : actions) {
        if (action.action->queriedRelays.isEmpty()) {
            continue;
        }
        for (const ExchangeRecord& exchange : action.exchanges) {
            if (exchange.framed && !stateReading(exchange.transaction.reply)) {
                return false;
            }
        }
    }
    return true;
}

int Outcome::exitStatus() const {
    if (signal != 0) {
        return 128 + signal;
    }
    if (!failure.isEmpty()) {
        return failureStatus;
    }
    return allAnswered() && allStatesRead() ? 0 : 1;
}

double monotonicMs(qint64 ns) {
    return double(ns) / 1e6;
}

Outcome runSession(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
                   const std::function<void(qint64, const QByteArray&)>& onLine) {
    return Session(invocation, terminationSignals, onLine).run();
}

}  // namespace relay::cli
