#pragma once
// Errors of the link and the port. One type, carrying a message for the operator in
// Portuguese; what() gives it in UTF-8. WriteFailure is the same error raised by a write
// that the device did not take whole: it also says how many leading bytes of the text were
// handed to the system (those may still reach the line; the rest never will).

#include <QString>
#include <stdexcept>

namespace relay::link {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

class WriteFailure : public Error {
public:
    WriteFailure(const QString& message, qsizetype handed) : Error(message), handed_(handed) {}
    qsizetype handed() const noexcept { return handed_; }

private:
    qsizetype handed_;
};

// Raised inside a command once the exchange has been shut down (the window is closing):
// the command ends quietly and nothing more is sent.
class ShutDown : public std::exception {
public:
    const char* what() const noexcept override { return "exchange shut down"; }
};

}  // namespace relay::link
