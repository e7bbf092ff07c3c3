#include "platform/hang_up.h"

#include <QSerialPort>
#include <QSignalBlocker>

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#elif RELAY_USE_WINDOWS_CALLS
#include <windows.h>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS

bool deviceGone(QSerialPort& serial, int) {
    pollfd state{static_cast<int>(serial.handle()), POLLIN, 0};
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

#elif RELAY_USE_WINDOWS_CALLS

namespace {

// A COM port that is there answers GetCommModemStatus, or says that it has no modem lines
// (wine's pseudo-terminals: ERROR_NOT_SUPPORTED). Any other refusal is a device that is gone:
// a pulled USB adapter answers ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND, ERROR_GEN_FAILURE or
// ERROR_DEVICE_REMOVED, a hung-up line under wine ERROR_NOT_READY or ERROR_BROKEN_PIPE. Qt
// reports most of these as UnknownError, so the system's own code is asked here.
bool modemStatusRefused(QSerialPort& serial) {
    DWORD status = 0;
    if (::GetCommModemStatus(serial.handle(), &status)) {
        return false;
    }
    switch (::GetLastError()) {
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
            return false;
        default:
            return true;
    }
}

}  // namespace

bool deviceGone(QSerialPort& serial, int error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError ||
        error == QSerialPort::NotOpenError || !serial.isOpen()) {
        return false;
    }
    if (!modemStatusRefused(serial)) {
        return false;
    }
    // The port's error becomes the refusal, in the system's words, as the portable path does.
    const QSignalBlocker quiet(serial);
    serial.clearError();
    serial.pinoutSignals();
    return true;
}

#else

bool deviceGone(QSerialPort& serial, int error) {
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError &&
        error != QSerialPort::ResourceError) {
        return false;
    }
    if (!serial.isOpen()) {
        return false;
    }
    const QSignalBlocker quiet(serial);
    serial.clearError();
    serial.pinoutSignals();
    const QSerialPort::SerialPortError answer = serial.error();
    if (answer == QSerialPort::ResourceError || answer == QSerialPort::DeviceNotFoundError) {
        return true;  // the port's error is now the refusal, in the system's words
    }
    serial.clearError();
    return false;
}

#endif

}  // namespace relay::platform
