/*
 * Judges whether the device is lost: by its descriptor's hang-up flags on POSIX, elsewhere by a
 * fresh query of the port.
 */
#include "port/hang_up.h"

#include <QSerialPort>
#include <QSignalBlocker>

#include "link/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <poll.h>
#endif

namespace relay::port {

#if RELAY_USE_POSIX_CALLS

bool deviceGone(QSerialPort& serial, int) {
    pollfd state{static_cast<int>(serial.handle()), POLLIN, 0};
    // The zero timeout keeps this from blocking; waiting input alone (POLLIN) is no hang-up.
    return ::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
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
    // clearError() and a failed query emit errorOccurred, which could re-enter a connected
    // handler.
    const QSignalBlocker quiet(serial);
    serial.clearError();
    // The pin states are discarded; asking makes a lost device show in error().
    serial.pinoutSignals();
    const QSerialPort::SerialPortError answer = serial.error();
    if (answer == QSerialPort::ResourceError || answer == QSerialPort::DeviceNotFoundError) {
        return true;  // the port's error is now the refusal, in the system's words
    }
    serial.clearError();
    return false;
}

#endif

}  // namespace relay::port
