#include "port/line_check.h"

#include "port/setting_names.h"

#ifdef Q_OS_UNIX
#include <termios.h>
#endif

namespace relay::port {

#ifdef Q_OS_UNIX
namespace {

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t parityFlags(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Even:
            return PARENB;
        case Parity::Mark:
            return PARENB | PARODD | CMSPAR;
        case Parity::Space:
            return PARENB | CMSPAR;
        case Parity::None:
            break;
    }
    return 0;
}

}  // namespace

QString settingNotHeld(qintptr handle, const PortSettings& chosen) {
    if (chosen.stopBits == StopBits::OneAndHalf) {
        return stopBitsText(chosen.stopBits);
    }
    termios line{};
    if (tcgetattr(static_cast<int>(handle), &line) != 0) {
        return {};
    }
    if ((line.c_cflag & CSIZE) != sizeFlag(chosen.dataBits)) {
        return dataBitsText(chosen.dataBits);
    }
    if ((line.c_cflag & (PARENB | PARODD | CMSPAR)) != parityFlags(chosen.parity)) {
        return parityText(chosen.parity);
    }
    if (((line.c_cflag & CSTOPB) != 0) != (chosen.stopBits == StopBits::Two)) {
        return stopBitsText(chosen.stopBits);
    }
    return {};
}

#else

QString settingNotHeld(qintptr, const PortSettings&) {
    return {};
}

#endif

}  // namespace relay::port
