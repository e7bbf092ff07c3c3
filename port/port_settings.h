#pragma once
// The line parameters a port is opened with. Flow control is not a parameter: the port
// always opens without hardware or XON/XOFF flow control and with DTR and RTS held off.

namespace relay::port {

enum class Parity { None, Odd, Even, Mark, Space };

// The data bits a port opens with; the "Bits de Dados" box also lists 4, which the opening
// refuses.
inline constexpr int kFewestOpenDataBits = 5;
inline constexpr int kMostOpenDataBits = 8;
enum class StopBits { One, OneAndHalf, Two };

struct PortSettings {
    int baudRate = 9600;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
};

}  // namespace relay::port
