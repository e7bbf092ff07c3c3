#include "port/line_check.h"

#include <QSerialPort>

#include "link/system_seams.h"
#include "port/setting_names.h"

#if RELAY_USE_POSIX_CALLS
#include <termios.h>
#endif

namespace relay::port {

#if RELAY_USE_POSIX_CALLS
namespace {

// Mark and space parity are the sticky parity bit CMSPAR, which not every Unix has; there
// Qt refuses mark and space before they get here, and a tty's bits could not show them.
#ifdef CMSPAR
constexpr tcflag_t kStickyParity = CMSPAR;
#else
constexpr tcflag_t kStickyParity = 0;
#endif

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
            return PARENB | PARODD | kStickyParity;
        case Parity::Space:
            return PARENB | kStickyParity;
        case Parity::None:
            break;
    }
    return 0;
}

constexpr tcflag_t kParityBits = PARENB | PARODD | kStickyParity;

// The parity a tty's bits give a character: PARODD and CMSPAR mean nothing without PARENB.
tcflag_t parityInEffect(tcflag_t controlFlags) {
    return (controlFlags & PARENB) != 0 ? controlFlags & kParityBits : 0;
}

// Whether a tty's bits can say that `parity` is set.
bool canShowParity(Parity parity) {
    return kStickyParity != 0 || (parity != Parity::Mark && parity != Parity::Space);
}

}  // namespace

void settleParity(QSerialPort& serial, Parity parity) {
    const int fd = serial.handle();
    termios line{};
    if (!canShowParity(parity) || tcgetattr(fd, &line) != 0 ||
        (line.c_cflag & kParityBits) == parityFlags(parity)) {
        return;
    }
    line.c_cflag = (line.c_cflag & ~kParityBits) | parityFlags(parity);
    tcsetattr(fd, TCSANOW, &line);
}

QString settingNotHeld(QSerialPort& serial, const PortSettings& chosen) {
    if (chosen.stopBits == StopBits::OneAndHalf) {
        return stopBitsText(chosen.stopBits);
    }
    if (!canShowParity(chosen.parity)) {
        return parityText(chosen.parity);
    }
    termios line{};
    if (tcgetattr(serial.handle(), &line) != 0) {
        return {};
    }
    if ((line.c_cflag & CSIZE) != sizeFlag(chosen.dataBits)) {
        return dataBitsText(chosen.dataBits);
    }
    if (parityInEffect(line.c_cflag) != parityFlags(chosen.parity)) {
        return parityText(chosen.parity);
    }
    if (((line.c_cflag & CSTOPB) != 0) != (chosen.stopBits == StopBits::Two)) {
        return stopBitsText(chosen.stopBits);
    }
    return {};
}

#else

void settleParity(QSerialPort&, Parity) {}

QString settingNotHeld(QSerialPort&, const PortSettings&) {
    return {};
}

#endif

}  // namespace relay::port
