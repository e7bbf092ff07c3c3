#include "platform/windows_service.h"

#include "platform/system_seams.h"
#include "platform/termination_signals.h"

#if RELAY_USE_WINDOWS_CALLS
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#endif

namespace relay::platform {

#if RELAY_USE_WINDOWS_CALLS

// What the dispatcher's thread and the program share. The service manager calls the
// service's main function with no context of ours, so the one dispatch of the process is
// also kept in `current`.
struct ServiceRun::Dispatch {
    std::wstring name;
    HANDLE decided = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    bool service = false;
    bool over = false;
    std::thread dispatcher;
    // The reports of the program's thread and the control handler's, one at a time; once
    // the stop is reported, the handler reports nothing more.
    std::mutex reporting;
    bool stopped = false;

    ~Dispatch() {
        ::CloseHandle(decided);
        ::CloseHandle(finished);
    }

    void report(DWORD state, int status = 0, DWORD waitHintMs = 0) {
        const std::lock_guard lock(reporting);
        if (stopped) {
            return;
        }
        stopped = state == SERVICE_STOPPED;
        SERVICE_STATUS report{};
        report.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
        report.dwCurrentState = state;
        report.dwControlsAccepted =
            state == SERVICE_RUNNING
                ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE
                : 0;
        report.dwWin32ExitCode = status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
        report.dwServiceSpecificExitCode = static_cast<DWORD>(status);
        report.dwWaitHint = waitHintMs;
        ::SetServiceStatus(statusHandle, &report);
    }
};

namespace {

ServiceRun::Dispatch* current = nullptr;

// The stop that relayd's boards need: every job's done call, the ports closed. The program
// says when it is over; this is the service manager's patience meanwhile.
constexpr DWORD kStopWaitHintMs = 10000;

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID context) {
    auto* dispatch = static_cast<ServiceRun::Dispatch*>(context);
    switch (code) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // At any moment: before the program watches for stops (kept for its watcher),
            // while it does, or after (the program is ending and reports the stop itself).
            dispatch->report(SERVICE_STOP_PENDING, 0, kStopWaitHintMs);
            TerminationSignals::noteStop();
            return NO_ERROR;
        case SERVICE_CONTROL_PARAMCHANGE:
            TerminationSignals::noteHangUp();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// Called by the dispatcher on a thread of its own once the service manager has started the
// service; it returns, and the dispatcher with it, once the program has reported the stop.
void WINAPI serviceMain(DWORD, LPWSTR*) {
    ServiceRun::Dispatch* dispatch = current;
    dispatch->statusHandle =
        ::RegisterServiceCtrlHandlerExW(dispatch->name.c_str(), control, dispatch);
    if (dispatch->statusHandle == nullptr) {
        ::SetEvent(dispatch->decided);
        return;
    }
    dispatch->report(SERVICE_RUNNING);
    dispatch->service = true;
    ::SetEvent(dispatch->decided);
    ::WaitForSingleObject(dispatch->finished, INFINITE);
}

void runDispatcher(ServiceRun::Dispatch* dispatch) {
    SERVICE_TABLE_ENTRYW table[] = {{dispatch->name.data(), serviceMain}, {nullptr, nullptr}};
    // Refused at once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) when no service manager
    // started this process: a console run.
    ::StartServiceCtrlDispatcherW(table);
    ::SetEvent(dispatch->decided);
}

}  // namespace

ServiceRun::ServiceRun(const QString& name) : dispatch_(std::make_unique<Dispatch>()) {
    dispatch_->name = name.toStdWString();
    current = dispatch_.get();
    dispatch_->dispatcher = std::thread(runDispatcher, dispatch_.get());
    ::WaitForSingleObject(dispatch_->decided, INFINITE);
}

ServiceRun::~ServiceRun() {
    finish(0);
    current = nullptr;
}

bool ServiceRun::asService() const {
    return dispatch_->service;
}

void ServiceRun::finish(int status) {
    if (dispatch_->over) {
        return;
    }
    dispatch_->over = true;
    if (dispatch_->service) {
        dispatch_->report(SERVICE_STOPPED, status);
    }
    ::SetEvent(dispatch_->finished);
    dispatch_->dispatcher.join();
}

#else

struct ServiceRun::Dispatch {};

ServiceRun::ServiceRun(const QString&) {}

ServiceRun::~ServiceRun() = default;

bool ServiceRun::asService() const {
    return false;
}

void ServiceRun::finish(int) {}

#endif

}  // namespace relay::platform
