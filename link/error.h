#pragma once
// Errors of the link and the port. One type, carrying a message for the operator in
// Portuguese; what() gives it in UTF-8.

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

// Raised inside a command once the exchange has been shut down (the window is closing):
// the command ends quietly and nothing more is sent.
class ShutDown : public std::exception {
public:
    const char* what() const noexcept override { return "exchange shut down"; }
};

}  // namespace relay::link
