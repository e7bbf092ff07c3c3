#pragma once
// relayd, the program itself (found through the environment variable RELAYD), started by a
// test on a configuration file that the test writes into a folder of its own.
//
// writeConfig() writes the whole file; loopbackServer() and boardSection() give its usual
// parts: a [server] group on 127.0.0.1 with port 0, so that the system picks a free port,
// and one board's group. start() runs the program and returns once it has said where it
// listens ("escutando em ... porta N"), which it says only after the HTTP server is up:
// port(), url() and address() are then the ones to call. It is false, with what relayd
// said in a warning, when the program ended or did not say it within the bound.
//
// Everything relayd writes on stderr is kept: said() is all of it so far, and waitToSay()
// waits for a text in it, woken by the program's output rather than by a poll, the event
// loop running meanwhile (a WebSocket or a network reply of the test goes on). Every wait
// is bounded by kWait, a bound for a loaded machine, never a timing check.
//
// The destructor stops a program still running with SIGTERM, as a service stop does.
//
// writeTokenFile() writes a token on a line of its own into a file only its owner may read
// or write, as relayd requires of the file its token_file names.
//
// limitChild() sets a limit of the program (setrlimit, as `ulimit` or a service's Limit...=
// would) before it runs: the next start() applies it in the child, before exec.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <vector>

class QTemporaryDir;

namespace relay::testing {

class RelaydProcess {
public:
    static constexpr int kWait = 30000;  // ms

    explicit RelaydProcess(const QTemporaryDir& dir);
    ~RelaydProcess();
    RelaydProcess(const RelaydProcess&) = delete;
    RelaydProcess& operator=(const RelaydProcess&) = delete;

    // "[server]" on 127.0.0.1, port 0, with `more` lines in the group.
    static QByteArray loopbackServer(const QByteArray& more = {});
    // A board's group: its name and its port, with `more` lines in the group.
    static QByteArray boardSection(const QString& name, const QString& port,
                                   const QByteArray& more = {});

    static bool writeTokenFile(const QString& path, const QByteArray& token);

    QString configPath() const { return configPath_; }
    bool writeConfig(const QByteArray& text);

    void limitChild(int resource, quint64 soft, quint64 hard);
    bool start();
    quint16 port() const { return port_; }
    QUrl url(const QString& path, const QString& scheme = QStringLiteral("http")) const;
    // "http://127.0.0.1:PORT", as a client is given the server.
    QString address() const;

    QByteArray said();
    bool waitToSay(const QByteArray& text);

    qint64 pid() const { return process_.processId(); }
    void signal(int number);
    // Waits for the end: the exit status, or -1 when it did not end or crashed.
    int waitForEnd();
    // SIGKILL: the program ends with no word to anyone (its MQTT will is left to the broker).
    void kill();

private:
    bool waitForOutput(int limitMs);

    QString configPath_;
    struct Limit {
        int resource;
        quint64 soft;
        quint64 hard;
    };
    std::vector<Limit> limits_;
    QProcess process_;
    QByteArray said_;
    quint16 port_ = 0;
};

}  // namespace relay::testing
