#pragma once
// A line framing written the way serial tools write it: data bits, parity letter, stop
// bits, as "8N1", "7E2" or "8O1.5". Each part follows the port's rules: the data bits are
// one the port opens with, 5 to 8 (the "Bits de Dados" box lists 4 as well, which only the
// opening refuses; here it is refused with the rest, naming the range), the parity letter
// is N (none), E (even), O (odd), M (mark) or S (space), upper or lower case, and the stop
// bits are an entry of "Bit de Parada" ("1", "1,5", "2"), with "1.5" read as "1,5".
// Anything else raises link::Error naming the text and the part that is wrong; nothing is
// guessed.

#include <QString>

#include "port/port_settings.h"

namespace relay::settings {

struct Framing {
    int dataBits = 8;
    port::Parity parity = port::Parity::None;
    port::StopBits stopBits = port::StopBits::One;
};

Framing framingFromText(const QString& text);

}  // namespace relay::settings
