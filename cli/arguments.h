#pragma once
// relayctl's command line, read whole before anything is opened or sent:
//
//   relayctl [--port DEV|ADDRESS [--wait MS] | --com N] [--rate R] [--framing 8N1] [--json]
//            [--trace] ACTION...
//   relayctl --server http://HOST:PORT --board NAME [--token-file FILE] [--json] ACTION...
//   relayctl --list-ports [--json]
//
// With --server the actions go to a board that relayd serves, through its HTTP API, and
// join that board's queue there (server_session.h). The port's settings (--port, --com,
// --rate, --framing, --wait) are relayd's then, and are refused beside --server, as is
// --trace (the traffic is in relayd's log); each action also gets the API call it makes,
// and one the API has no call for ("send", a timing that is no whole number of ms) is
// refused before anything is sent.
//
// Options may stand anywhere among the actions and take their value as the next argument
// or after '=' ("--rate 9600", "--rate=9600"); each is given once at most ("--ms" once,
// right after its "on N"). Every action is turned into its command lines here, with the
// board's command set and the port's rules for the texts, so a mistake anywhere (a relay
// outside 1 to 7, a timing with a control character, a rate that is no number) raises
// UsageError, naming the argument, before the port is touched.
//
// The arguments are UTF-8: one that is not (a timing or a service line typed in another
// encoding) is refused, naming its position and its bytes, rather than sent with its bytes
// replaced.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <stdexcept>

#include "port/relayd_call.h"
#include "settings/framing_text.h"
#include "settings/port_choice.h"

namespace relay::cli {

// A call of relayd's API for an action (port/relayd_call.h).
using ApiCall = port::RelaydCall;

// One action of the call and the command lines it sends, in order.
struct Action {
    QString text;  // as given: "on 1 --ms 500", "state 2 5"
    QList<QByteArray> commands;
    QList<int> queriedRelays;  // state: the relay each command asks for; else empty
    QList<ApiCall> apiCalls;   // the same commands through relayd, in order
    QString apiRefusal;        // why relayd's API cannot make it; empty when it can
};

struct Invocation {
    settings::PortChoice port;  // --port, --com, or the panel's initial "Com 7"
    int rate = 9600;
    QString rateText = QStringLiteral("9600");
    settings::Framing framing;
    QString framingText = QStringLiteral("8N1");
    bool json = false;
    bool trace = false;
    bool listPorts = false;
    bool help = false;
    QUrl server;        // --server: relayd's address; empty for a port
    QString board;      // --board: the board's name in relayd
    QString tokenFile;  // --token-file: relayd's bearer token, read when the call runs
    QList<Action> actions;
};

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// main()'s arguments as the system gave them, without the program's name.
QList<QByteArray> rawArguments(int argc, char* argv[]);
Invocation parseArguments(const QList<QByteArray>& rawArguments);
// `arguments` without the program's name, already decoded.
Invocation parseArguments(const QStringList& arguments);

}  // namespace relay::cli
