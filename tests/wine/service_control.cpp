// Sends a control to a Windows service, for the tests that run relayd.exe as a service under
// wine, whose sc.exe has no "control": service_control NAME paramchange|interrogate, or
// start-stop, which starts the service and sends it the stop as soon as the start returns,
// from the same process: sooner than a second program could, while the service's own
// start-up still runs. Exit status 0 when the service took the control, 1 when it refused
// it (the system's error on standard error), 2 for a wrong use.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 3) {
        std::fputs("uso: service_control NOME paramchange|interrogate|start-stop\n", stderr);
        return 2;
    }
    DWORD control = 0;
    const bool startFirst = std::wcscmp(argv[2], L"start-stop") == 0;
    if (std::wcscmp(argv[2], L"paramchange") == 0) {
        control = SERVICE_CONTROL_PARAMCHANGE;
    } else if (std::wcscmp(argv[2], L"interrogate") == 0) {
        control = SERVICE_CONTROL_INTERROGATE;
    } else if (startFirst) {
        control = SERVICE_CONTROL_STOP;
    } else {
        return 2;
    }
    SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service =
        manager ? ::OpenServiceW(manager, argv[1],
                                 SERVICE_USER_DEFINED_CONTROL | SERVICE_INTERROGATE |
                                     SERVICE_PAUSE_CONTINUE | SERVICE_START | SERVICE_STOP)
                : nullptr;
    SERVICE_STATUS status{};
    const bool started = service && (!startFirst || ::StartServiceW(service, 0, nullptr));
    const bool taken = started && ::ControlService(service, control, &status);
    if (!taken) {
        std::fprintf(stderr, "service_control: erro %lu\n", ::GetLastError());
    }
    if (service) {
        ::CloseServiceHandle(service);
    }
    if (manager) {
        ::CloseServiceHandle(manager);
    }
    return taken ? 0 : 1;
}
