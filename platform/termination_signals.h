#pragma once
// SIGTERM, SIGINT and SIGHUP (a service manager stopping the program, Ctrl+C in a
// terminal, a session logging out) reach a Qt program as the signal signalled() on its own
// thread: the panel closes its window as the operator would, relayctl ends the wait in
// progress. Qt Core only, so both programs share it.
//
// A signal handler may do almost nothing. On Unix it writes the signal's number to a pipe
// that the event loop watches, so the call comes even while a nested loop waits for a
// reply; elsewhere (and with the portable seams) it is the C library's signal(), for
// SIGTERM, SIGINT and, where the system has it, SIGHUP, and the handler sets a flag that a
// short timer of the event loop looks at (every 50 ms), nested loops included. On Windows
// a console control handler joins it: Ctrl+C, Ctrl+Break and a closed console window all
// arrive as SIGINT (see the .cpp for how a close is waited out). received()
// is set by the handler itself, so a program can check it between steps without running
// the event loop.
//
// One instance at a time; the destructor gives the signals back their default action.
// isHangUp() tells SIGHUP from the signals that end a program, for a program that reads
// its files again at a hang-up. A system without SIGHUP has other ways to say so (a Windows
// service told that its parameters changed): noteHangUp(), which any thread may call, then
// delivers kHangUp, which isHangUp() takes for one.
//
// A stop that comes from outside the signals (a Windows service manager's stop or shutdown
// control) may come at any moment of the program's life, on any thread: noteStop() delivers
// it as SIGTERM to the watcher alive; when none is, it is kept, and the next watcher built
// takes it (received() is then true at once, and signalled(SIGTERM) comes from its event
// loop). A stop kept while the program winds down after its last watcher has gone only
// waits there: the program is ending anyway. No default action of a signal is ever taken
// for it, so it can never end the program abruptly.

#include <QObject>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace relay::platform {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Whether a termination signal has come, and the last one that did (0 when none).
    bool received() const;
    int lastSignal() const;

    static bool isHangUp(int signal);
    static constexpr int kHangUp = 1;  // SIGHUP's number where it has one
    static void noteHangUp();
    static void noteStop();

signals:
    void signalled(int signal);

private:
    void deliver();

    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> poller_;
};

}  // namespace relay::platform
