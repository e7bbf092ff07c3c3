#pragma once
// A program run as a Windows service, or from a console. On Windows, a ServiceRun made at the
// start of main() asks the service manager whether it started this process
// (StartServiceCtrlDispatcherW, on a thread of its own, since that call keeps its thread
// until the service has stopped): the constructor returns once the answer is known, and
// asService() tells which. A process started from a console (or by anything else) is
// refused by the dispatcher at once and runs as a console program, unchanged.
//
// As a service, the program is reported running as soon as the constructor returns. A stop
// or shutdown control of the service manager reaches the program as SIGTERM does on Unix,
// through TerminationSignals::noteStop() (termination_signals.h), so that the program ends
// by the same clean path; the report says "stop pending" meanwhile. It may come at any
// moment: before the program has built its watcher of stops, which then takes it at once,
// or after the watcher has gone, when it is only acknowledged, since the program is ending
// and reports the stop itself. The "parameters changed" control
// (sc control relayd paramchange) reaches it as SIGHUP does on Unix
// (TerminationSignals::noteHangUp()): the program reads its files again. finish(status)
// reports the service stopped, with the program's exit status as its service-specific code
// (0: stopped without error), and waits for the dispatcher to return; the destructor does
// it with status 0 if the program did not.
//
// Elsewhere (and with the portable seams) there is no service manager to ask: asService() is
// false and finish() does nothing (a Unix service manager runs the program as a plain
// process and stops it with SIGTERM).

#include <QString>
#include <memory>

namespace relay::platform {

class ServiceRun {
public:
    explicit ServiceRun(const QString& name);
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    bool asService() const;
    void finish(int status);

    struct Dispatch;

private:
    std::unique_ptr<Dispatch> dispatch_;
};

}  // namespace relay::platform
