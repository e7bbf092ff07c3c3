#pragma once
// How each line setting is named in messages to the operator.

#include <QString>

#include "port/port_settings.h"

namespace relay::port {

QString rateText(int rate);               // "a taxa de dados 9600"
QString dataBitsText(int bits);           // "7 bits de dados"
QString stopBitsText(StopBits stopBits);  // "1,5 bit de parada"
QString parityText(Parity parity);        // "a paridade marca"

// A port chosen by number: "Com 7" (the port box lists these names as well).
QString portLabel(int portNumber);

}  // namespace relay::port
