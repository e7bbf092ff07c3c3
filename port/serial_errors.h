#pragma once
// The one place where the serial layer's failures become messages for the operator, in
// Portuguese: what went wrong, on which port and device, what to do about it where there is
// something to do, and the system's own words in brackets. Every message has the shape
// "<what>: <reason> [<system text>]." and one failure gives one message.

#include <QAbstractSocket>
#include <QSerialPort>
#include <QString>

#include "platform/open_diagnosis.h"

namespace relay::port {

// "a porta está em uso por outro programa", "o dispositivo não existe", ...
QString reasonFor(QSerialPort::SerialPortError error);

// The reason for an errno value: "o dispositivo não existe" for ENOENT, the way to get
// access for EACCES, ...; a general text for values without a row of their own.
QString reasonForSystemError(int systemError);

// A network port's failure: "o servidor recusou a conexão (...)", ...
QString reasonForSocketError(QAbstractSocket::SocketError error);

// Another program holds the device's lock.
QString inUseReason();

// "<what>: <reason> [<system text>]."
QString describeFailure(const QString& what, QSerialPort::SerialPortError error,
                        const QString& systemText);
QString describeSystemFailure(const QString& what, int systemError);
// `serverWords`: what the server wrote before it closed the connection (ser2net says why it
// turns a client away), quoted after the reason.
QString describeSocketFailure(const QString& what, QAbstractSocket::SocketError error,
                              const QString& systemText, const QString& serverWords = {});
// "<what>: <reason>." for a failure that has no system text (a server's answer, a time
// limit).
QString describeReason(const QString& what, const QString& reason);

// Why an open failed: the problem found on the device when there is one, else Qt's own
// error and text.
QString describeOpenFailure(const QString& what, const platform::OpenProblem& problem,
                            QSerialPort::SerialPortError error, const QString& systemText);

}  // namespace relay::port
