#include "port/serial_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

#include "port/device_name.h"
#include "port/setting_entries.h"

namespace relay::port {
namespace {

#ifdef Q_OS_UNIX
// Whether a link leads to a device file: not to nothing, a plain file or a folder.
bool leadsToADevice(const QFileInfo& link) {
    const QFileInfo target(link.canonicalFilePath());
    return link.isSymLink() && target.exists() && !target.isFile() && !target.isDir();
}
#endif

// The links of the by-id folder that lead to a device, sorted by name.
QFileInfoList byIdLinks(const QString& byIdFolder) {
#ifdef Q_OS_UNIX
    QFileInfoList links;
    const QDir byId(byIdFolder);
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        if (leadsToADevice(link)) {
            links.append(link);
        }
    }
    return links;
#else
    Q_UNUSED(byIdFolder);
    return {};
#endif
}

// The by-id link whose target is `path`, if any.
[[maybe_unused]] QString byIdNameOf(const QString& path, const QFileInfoList& links) {
    const QString real = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo& link : links) {
        if (!real.isEmpty() && link.canonicalFilePath() == real) {
            return link.absoluteFilePath();
        }
    }
    return {};
}

bool isAmong(const QString& real, const QList<SerialDevice>& devices) {
    return std::any_of(devices.begin(), devices.end(), [&](const SerialDevice& device) {
        return QFileInfo(device.path).canonicalFilePath() == real;
    });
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

// How the system lists a device. On Windows a port is named as the operator knows it
// (COM3, not Qt's \\.\COM3) and described as the Device Manager shows it, with its port
// ("USB Serial Port (COM3)").
SerialDevice listed(const QSerialPortInfo& info, const QFileInfoList& links) {
#ifdef Q_OS_WIN
    Q_UNUSED(links);
    const QString name = info.portName();
    const QString description = info.description().isEmpty()
                                    ? QString()
                                    : QStringLiteral("%1 (%2)").arg(info.description(), name);
    return {name, {}, description};
#else
    return {info.systemLocation(), byIdNameOf(info.systemLocation(), links), info.description()};
#endif
}

}  // namespace

QList<SerialDevice> serialDevices(const QString& byIdFolder) {
    const QFileInfoList links = byIdLinks(byIdFolder);
    QList<SerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        devices.append(listed(info, links));
    }
    for (const QFileInfo& link : links) {
        if (!isAmong(link.canonicalFilePath(), devices)) {
            devices.append({link.canonicalFilePath(), link.absoluteFilePath(), {}});
        }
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
