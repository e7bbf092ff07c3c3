/*
 * Turns setting values into short Portuguese phrases that other code places inside its messages,
 * so they end without a full stop.
 */
#include "port/setting_names.h"

namespace relay::port {

QString rateText(int rate) {
    return QStringLiteral("a taxa de dados %1").arg(rate);
}

QString dataBitsText(int bits) {
    return QStringLiteral("%1 bits de dados").arg(bits);
}

// One leaves the switch and shares the last return, which also answers a value outside the enum.
QString stopBitsText(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return QStringLiteral("1,5 bit de parada");
        case StopBits::Two:
            return QStringLiteral("2 bits de parada");
        case StopBits::One:
            break;
    }
    return QStringLiteral("1 bit de parada");
}

QString parityText(Parity parity) {
    switch (parity) {
        case Parity::Odd:
            return QStringLiteral("a paridade ímpar");
        case Parity::Even:
            return QStringLiteral("a paridade par");
        case Parity::Mark:
            return QStringLiteral("a paridade marca");
        case Parity::Space:
            return QStringLiteral("a paridade espaço");
        case Parity::None:
            break;
    }
    return QStringLiteral("um caractere sem paridade");
}

// portEntries lists these labels and portFromEntry compares with them, so a change here also
// changes which texts are recognised as ports.
QString portLabel(int portNumber) {
    return QStringLiteral("Com %1").arg(portNumber);
}

}  // namespace relay::port
