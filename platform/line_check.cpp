#include "platform/line_check.h"

#include "platform/system_seams.h"

#if RELAY_USE_POSIX_CALLS
#include <termios.h>
#endif

namespace relay::platform {

#if RELAY_USE_POSIX_CALLS
namespace {

// Mark and space parity are the sticky parity bit CMSPAR, which not every Unix has; there
// Qt refuses mark and space before they get here, and a tty's bits could not show them.
#ifdef CMSPAR
constexpr tcflag_t kStickyParity = CMSPAR;
#else
constexpr tcflag_t kStickyParity = 0;
#endif

tcflag_t sizeFlag(QSerialPort::DataBits dataBits) {
    switch (dataBits) {
        case QSerialPort::Data5:
            return CS5;
        case QSerialPort::Data6:
            return CS6;
        case QSerialPort::Data7:
            return CS7;
        default:
            return CS8;
    }
}

tcflag_t parityFlags(QSerialPort::Parity parity) {
    switch (parity) {
        case QSerialPort::OddParity:
            return PARENB | PARODD;
        case QSerialPort::EvenParity:
            return PARENB;
        case QSerialPort::MarkParity:
            return PARENB | PARODD | kStickyParity;
        case QSerialPort::SpaceParity:
            return PARENB | kStickyParity;
        case QSerialPort::NoParity:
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
bool canShowParity(QSerialPort::Parity parity) {
    return kStickyParity != 0 ||
           (parity != QSerialPort::MarkParity && parity != QSerialPort::SpaceParity);
}

}  // namespace

void settleParity(QSerialPort& serial, QSerialPort::Parity parity) {
    const int fd = serial.handle();
    termios line{};
    if (!canShowParity(parity) || tcgetattr(fd, &line) != 0 ||
        (line.c_cflag & kParityBits) == parityFlags(parity)) {
        return;
    }
    line.c_cflag = (line.c_cflag & ~kParityBits) | parityFlags(parity);
    tcsetattr(fd, TCSANOW, &line);
}

UnheldSetting settingNotHeld(QSerialPort& serial, const LineFraming& chosen) {
    if (chosen.stopBits == QSerialPort::OneAndHalfStop) {
        return UnheldSetting::StopBits;
    }
    if (!canShowParity(chosen.parity)) {
        return UnheldSetting::Parity;
    }
    termios line{};
    if (tcgetattr(serial.handle(), &line) != 0) {
        return UnheldSetting::None;
    }
    if ((line.c_cflag & CSIZE) != sizeFlag(chosen.dataBits)) {
        return UnheldSetting::DataBits;
    }
    if (parityInEffect(line.c_cflag) != parityFlags(chosen.parity)) {
        return UnheldSetting::Parity;
    }
    if (((line.c_cflag & CSTOPB) != 0) != (chosen.stopBits == QSerialPort::TwoStop)) {
        return UnheldSetting::StopBits;
    }
    return UnheldSetting::None;
}

#else

void settleParity(QSerialPort&, QSerialPort::Parity) {}

UnheldSetting settingNotHeld(QSerialPort&, const LineFraming&) {
    return UnheldSetting::None;
}

#endif

}  // namespace relay::platform
