#pragma once
// relayd.exe run under wine from a console, on a file of the test's own: "[server]" on
// 127.0.0.1, any free port, then `more`.
//
// start() runs it and returns once it has said where it listens ("escutando em 127.0.0.1
// porta N"); address() is then "http://127.0.0.1:N". After interrupt() it may be started
// again, on the port it had, so that a client finds it where it was. Everything it writes on stderr
// is kept: said() is all of it, and waitToSay() waits, within kWineStepMs, until a text has been
// said a number of times in all (what an earlier run said counts too). interrupt() is Ctrl+C (wine
// turns SIGINT into the console's CTRL_C_EVENT) and gives the exit status. The destructor kills a
// program still running.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace relay::testing {

// The port relayd says it listens on ("escutando em 127.0.0.1 porta N"), once said.
std::optional<quint16> listeningPort(const QByteArray& said);

class ConsoleRelayd {
public:
    explicit ConsoleRelayd(const QByteArray& more);
    ~ConsoleRelayd();
    ConsoleRelayd(const ConsoleRelayd&) = delete;
    ConsoleRelayd& operator=(const ConsoleRelayd&) = delete;

    bool start();
    bool waitToSay(const QByteArray& text, qsizetype times = 1);
    int interrupt();

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    QByteArray said() const { return said_; }

private:
    bool writeConfig() const;

    QTemporaryDir dir_;
    QString config_;
    QByteArray more_;
    QProcess process_;
    QByteArray said_;
    quint16 port_ = 0;
};

}  // namespace relay::testing
