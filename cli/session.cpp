#include "cli/session.h"

#include "cli/call_session.h"

#include <QObject>

#include "cli/state_reading.h"
#include "link/error.h"
#include "link/transaction_clock.h"
#include "platform/termination_signals.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "settings/port_setup.h"

namespace relay::cli {
namespace {

class Session : public CallSession {
public:
    Session(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
            const std::function<void(qint64, const QByteArray&)>& onLine,
            std::function<void(const Outcome&)> onDone)
        : CallSession(terminationSignals, std::move(onDone)),
          invocation_(invocation),
          exchange_(port_, timer_) {
        QObject::connect(&exchange_, &link::Exchange::lineLogged, this,
                         [this, onLine](const QByteArray& line, const link::LineTiming& timing) {
                             const qint64 ns = link::nowNs();
                             keepIfUnasked(line, timing, ns);
                             onLine(ns, line);
                         });
        // The port lost between two commands: the exchange reports it here.
        QObject::connect(&exchange_, &link::Exchange::commandFailed, this,
                         [this](const QString& message) { fail(message); });
        // A signal during a wait ends it, the opening's too; nothing more is sent then.
        QObject::connect(&signals_, &platform::TerminationSignals::signalled, &exchange_,
                         &link::Exchange::shutDown);
        QObject::connect(&signals_, &platform::TerminationSignals::signalled, &port_,
                         &port::TVaComm::Close);
    }

    void start() {
        configure();
        outcome_.device = port_.Device();
        for (const Action& action : invocation_.actions) {
            outcome_.commandCount += action.commands.size();
        }
        if (stopped()) {
            finish();
            return;
        }
        QObject::connect(&port_, &port::TVaComm::OpenEnded, this, &Session::opened,
                         Qt::SingleShotConnection);
        port_.BeginOpen();
    }

private:
    void opened(const QString& failure) {
        if (!failure.isEmpty()) {
            if (!stopped()) {  // an opening ended by a signal is no failure of the port
                fail(failure);
            }
            finish();
            return;
        }
        runAction(0);
    }

    void configure() {
        settings::setUpPort(port_, invocation_.port, invocation_.rate, invocation_.framing);
    }

    // A received line that is no command's reply.
    void keepIfUnasked(const QByteArray& line, const link::LineTiming& timing, qint64 ns) {
        const QByteArray received(link::Exchange::kReceivedPrefix);
        if (line.startsWith(received) && !timing.isReply()) {
            outcome_.unasked.append({line.mid(received.size()), ns});
        }
    }

    // Failures come from commandFailed as well as from the catch blocks; the first message is
    // kept.
    void fail(const QString& message) {
        if (outcome_.failure.isEmpty()) {
            outcome_.failure = message;
        }
    }

    // The actions run one after the other, each as one run of the exchange; the next is
    // queued once the one before has ended well.
    void runAction(qsizetype index) {
        if (index >= invocation_.actions.size() || stopped()) {
            finish();
            return;
        }
        const Action& action = invocation_.actions.at(index);
        outcome_.actions.append(ActionRecord{&action, {}});
        exchange_.run(
            action.commands,
            [this](const link::Transaction& transaction) {
                outcome_.actions.last().exchanges.append({transaction, true});
            },
            [this, index, &action](const link::RunEnd& how) { actionEnded(index, action, how); });
    }

    // A command whose exchange was ended (a signal, the port's loss, a failed write) is kept,
    // unframed, with what had come of its reply.
    void actionEnded(qsizetype index, const Action& action, const link::RunEnd& how) {
        if (!how.ok()) {
            QList<ExchangeRecord>& exchanges = outcome_.actions.last().exchanges;
            if (exchanges.size() < action.commands.size()) {
                link::Transaction cut =
                    how.cut.value_or(link::Transaction{{}, {}, link::nowNs(), 0});
                cut.command = action.commands.at(exchanges.size());
                exchanges.append({cut, false});
            }
            fail(how.failure);
        }
        runAction(index + 1);
    }

    // A signal that ended the last action's wait is recorded here: no later check comes.
    void finish() {
        stopped();
        port_.Close();
        handOver();
    }

    const Invocation& invocation_;
    port::TVaComm port_;
    port::SystemReplyTimer timer_;
    link::Exchange exchange_;
};

}  // namespace

// Each action's commands were all answered, and every action that holds commands was
// made. Through relayd a switch's answer may hold more exchanges than the action sent: the
// reading relayd took after the board's "OK", answered too; each action is judged on its
// own, so that one action's read-back cannot stand in for another's missing reply.
bool Outcome::allAnswered() const {
    qsizetype made = 0;
    bool any = false;
    for (const ActionRecord& action : actions) {
        for (const ExchangeRecord& exchange : action.exchanges) {
            if (!exchange.framed || exchange.transaction.reply.isEmpty()) {
                return false;
            }
            any = true;
        }
        const qsizetype sent = action.action->commands.size();
        if (action.exchanges.size() < sent) {
            return false;
        }
        made += sent;
    }
    return any && made == commandCount;
}

bool Outcome::allStatesRead() const {
    for (const ActionRecord& action : actions) {
        if (action.action->queriedRelays.isEmpty()) {
            continue;
        }
        for (const ExchangeRecord& exchange : action.exchanges) {
            // "ERRO\r" to a state query counts as answered but is no reading, which makes the exit
            // status 1.
            if (exchange.framed && !stateReading(exchange.transaction.reply)) {
                return false;
            }
        }
    }
    return true;
}

// The signal comes first, even over a failure: signal 2 gives 130 and signal 15 gives 143.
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

void startSession(const Invocation& invocation, platform::TerminationSignals& terminationSignals,
                  const std::function<void(qint64, const QByteArray&)>& onLine,
                  const std::function<void(const Outcome&)>& onDone, QObject* owner) {
    auto* session = new Session(invocation, terminationSignals, onLine, onDone);
    session->setParent(owner);
    session->start();
}

}  // namespace relay::cli
