#include "port/serial_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

#include "link/system_seams.h"
#include "port/device_name.h"
#include "port/setting_entries.h"

namespace relay::port {
namespace {

// The by-id link whose target is `path`, if any.
QString byIdNameOf(const QString& path) {
#if RELAY_USE_LINUX_CALLS
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files)) {
        if (!real.isEmpty() && link.canonicalFilePath() == real) {
            return link.absoluteFilePath();
        }
    }
#else
    Q_UNUSED(path);
#endif
    return {};
}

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

QList<SerialDevice> serialDevices() {
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.append(
            {info.systemLocation(), byIdNameOf(info.systemLocation()), info.description()});
    }
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return devices;
}

QList<PortMapping> portMappings() {
    QList<PortMapping> mappings;
    const QList<SerialDevice> devices = serialDevices();
    const int ports = static_cast<int>(portEntries().size());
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

}  // namespace relay::port
