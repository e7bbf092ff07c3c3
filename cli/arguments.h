#pragma once
// relayctl's command line, read whole before anything is opened or sent:
//
//   relayctl [--port DEV|ADDRESS [--wait MS] | --com N] [--rate R] [--framing 8N1] [--json]
//            [--trace] ACTION...
//   relayctl --list-ports [--json]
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
#include <stdexcept>

#include "settings/framing_text.h"
#include "settings/port_choice.h"

namespace relay::cli {

// One action of the call and the command lines it sends, in order.
struct Action {
    QString text;  // as given: "on 1 --ms 500", "state 2 5"
    QList<QByteArray> commands;
    QList<int> queriedRelays;  // state: the relay each command asks for; else empty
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
