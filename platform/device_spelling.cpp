/*
 * Returns fixed text for both spellings; the compile target decides only which one
 * deviceSpelling() hands out.
 */
#include "platform/device_spelling.h"

#include <QtGlobal>

namespace relay::platform {

DeviceSpelling unixDeviceSpelling() {
    // Values follow the struct's field order; swapped strings would still compile.
    return {true, QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/serial/by-id/..."),
            QStringLiteral("/dev/ttyS<N-1>"), true};
}

DeviceSpelling windowsDeviceSpelling() {
    return {false, QStringLiteral("COM3"), QStringLiteral(R"(\\.\COM12)"), QStringLiteral("COM<N>"),
            false};
}

DeviceSpelling deviceSpelling() {
#ifdef Q_OS_WIN
    return windowsDeviceSpelling();
#else
    return unixDeviceSpelling();
#endif
}

}  // namespace relay::platform
