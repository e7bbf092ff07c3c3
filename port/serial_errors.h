#pragma once
// The one place where the serial layer's failures become messages for the operator, in
// Portuguese: what went wrong, on which port and device, and the system's own words.

#include <QSerialPort>
#include <QString>

namespace relay::port {

// "a porta está em uso por outro programa", "o dispositivo não existe", ...
QString reasonFor(QSerialPort::SerialPortError error);

// "<what>: <reason> [<system text>]."
QString describeFailure(const QString& what, QSerialPort::SerialPortError error,
                        const QString& systemText);

}  // namespace relay::port
