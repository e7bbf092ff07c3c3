#include "settings/port_choice.h"

#include <QRegularExpression>

#include "link/error.h"
#include "port/setting_names.h"
#include "port/va_comm.h"
#include "settings/network_address_text.h"
#include "settings/setting_entries.h"

namespace relay::settings {

using port::TVaCustomComm;
namespace {

// The device a typed text names as it stands, or empty. Windows names every serial port
// COM<n> (COM10 and above too, which Qt opens through the \\.\ device prefix); elsewhere
// a device is a path. A number beyond the list written as the list writes its entries
// ("Com 27", "com 42") is that COM port too, as its COM name is.
QString typedDevice(const QString& text) {
#ifdef Q_OS_WIN
    static const QRegularExpression comName(
        QStringLiteral(R"(^(?:\\\\\.\\COM|COM\s*)([1-9][0-9]{0,2})$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(text);
    return match.hasMatch() ? QStringLiteral("COM") + match.captured(1) : QString();
#else
    return text.startsWith(u'/') ? text : QString();
#endif
}

#ifndef Q_OS_WIN
// The path the operator most likely meant: a device name such as ttyUSB0 lives in /dev;
// for anything else (COM99, a number) the usual USB adapter is the example.
QString suggestedPath(const QString& text) {
    static const QRegularExpression deviceName(QStringLiteral("^tty[A-Za-z0-9_.-]+$"));
    if (deviceName.match(text).hasMatch()) {
        return QStringLiteral("/dev/") + text;
    }
    return QStringLiteral("/dev/ttyUSB0");
}
#endif

// An entry written another way: "COM7", "com 7", "Com7" name what "Com 7" names.
std::optional<int> entryWrittenOtherwise(const QString& typed) {
    static const QRegularExpression form(QStringLiteral("^com\\s*([0-9]{1,2})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(typed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return portFromEntry(port::portLabel(match.captured(1).toInt()));
}

QString notAPort(const QString& text) {
#ifdef Q_OS_WIN
    return QStringLiteral(
               "Nenhuma porta se chama \"%1\": escolha uma porta da lista "
               "\"Número da Porta\", como \"%2\".")
        .arg(text, port::portLabel(kInitialPort));
#else
    return QStringLiteral(
               "Nenhuma porta se chama \"%1\": não é uma entrada da lista nem o "
               "caminho de um dispositivo; digite o caminho completo, como %2.")
        .arg(text, suggestedPath(text));
#endif
}

}  // namespace

void PortChoice::applyTo(TVaCustomComm& port) const {
    if (address) {
        port.SetNetworkAddress(*address);
        return;
    }
    if (!device.isEmpty()) {
        port.SetDeviceName(device);
        return;
    }
    port.SetPortNum(portNumber);
}

void PortChoice::requireUsable() const {
    if (!refusal.isEmpty()) {
        throw link::Error(refusal);
    }
}

PortChoice choosePort(const QString& text) {
    if (const auto entry = portFromEntry(text)) {
        return PortChoice::numbered(*entry);
    }
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return {};
    }
    if (const auto entry = portFromEntry(typed)) {
        return PortChoice::numbered(*entry);
    }
    if (const auto entry = entryWrittenOtherwise(typed)) {
        return PortChoice::numbered(*entry);
    }
    if (isNetworkAddressText(typed)) {
        const AddressReading reading = readNetworkAddress(typed);
        return {0, {}, reading.address, reading.refusal};
    }
    if (const QString device = typedDevice(typed); !device.isEmpty()) {
        return PortChoice::devicePath(device);
    }
    return PortChoice::refused(notAPort(typed));
}

}  // namespace relay::settings
