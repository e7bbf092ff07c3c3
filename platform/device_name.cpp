#include "platform/device_name.h"

#include <QFileInfo>
#include <QtGlobal>
#include <algorithm>

#include "platform/serial_devices.h"

namespace relay::platform {
namespace {

// Whether the environment names the device of "Com N" (never on Windows, where "Com N"
// is always COMn).
bool chosenByEnvironment(int portNumber) {
#ifdef Q_OS_WIN
    Q_UNUSED(portNumber);
    return false;
#else
    const QByteArray variable = "RELAY_PANEL_COM" + QByteArray::number(portNumber);
    return !qEnvironmentVariableIsEmpty(variable.constData());
#endif
}

// /dev/ttyS0 to /dev/ttyS31 exist as files whether or not a port is behind them, so a
// device counts as present only when the system lists it as a serial port, or when it was
// named on purpose and exists.
bool isListed(const QString& device, const QList<SerialDevice>& devices) {
    const QString real = QFileInfo(device).canonicalFilePath();
    return std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& listed) {
        return listed.path == device ||
               (!real.isEmpty() && QFileInfo(listed.path).canonicalFilePath() == real);
    });
}

}  // namespace

QString deviceForPort(int portNumber) {
    if (portNumber < 1) {
        return {};
    }
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QByteArray variable = "RELAY_PANEL_COM" + QByteArray::number(portNumber);
    const QString chosen = qEnvironmentVariable(variable.constData());
    if (!chosen.isEmpty()) {
        return chosen;
    }
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QList<PortMapping> portMappings() {
    QList<PortMapping> mappings;
    const QList<SerialDevice> devices = serialDevices();
    const int ports = kPortNumbers;
    for (int n = 1; n <= ports; ++n) {
        const QString device = deviceForPort(n);
        const bool chosen = chosenByEnvironment(n);
        const bool present = isListed(device, devices) || (chosen && QFileInfo::exists(device));
        if (chosen || present) {
            mappings.append({n, device, chosen, present});
        }
    }
    return mappings;
}

}  // namespace relay::platform
