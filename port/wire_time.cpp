/*
 * Computes how long a number of bytes takes on the wire with given settings, counting in half bits
 * and rounding up to a whole microsecond.
 */
#include "port/wire_time.h"

namespace relay::port {
namespace {

// Half bits, so that one and a half stop bits stay an integer.
qint64 halfBitsPerCharacter(const PortSettings& settings) {
    const qint64 parityBits = settings.parity == Parity::None ? 0 : 1;
    qint64 stopHalfBits = 2;
    if (settings.stopBits == StopBits::OneAndHalf) {
        stopHalfBits = 3;
    } else if (settings.stopBits == StopBits::Two) {
        stopHalfBits = 4;
    }
    // The 1 is the start bit. Eight data bits, no parity and one stop bit give 2 * (1 + 8 + 0) + 2
    // = 20 half bits.
    return 2 * (1 + settings.dataBits + parityBits) + stopHalfBits;
}

}  // namespace

std::chrono::microseconds wireTime(const PortSettings& settings, qsizetype bytes) {
    // Also keeps a rate of zero from becoming the divisor below.
    if (settings.baudRate <= 0 || bytes <= 0) {
        return {};
    }
    const qint64 halfBits = qint64(bytes) * halfBitsPerCharacter(settings);
    const qint64 halfBitsPerSecond = 2 * qint64(settings.baudRate);
    // Adding the divisor less one rounds up, so the time is not understated: 20 half bits at 9600
    // are 20000000 / 19200 = 1041.7, which gives 1042.
    return std::chrono::microseconds((halfBits * 1'000'000 + halfBitsPerSecond - 1) /
                                     halfBitsPerSecond);
}

}  // namespace relay::port
