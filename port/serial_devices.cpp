#include "port/serial_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

#include "port/device_name.h"
#include "port/setting_entries.h"

namespace relay::port {
namespace {

// Whether a link leads to a device file: not to nothing, a plain file or a folder.
[[maybe_unused]] bool leadsToADevice(const QFileInfo& link) {
    const QFileInfo target(link.canonicalFilePath());
    return link.isSymLink() && target.exists() && !target.isFile() && !target.isDir();
}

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

// How the system lists a device, with its by-id name. On Windows a port is named as the
// operator knows it (COM3, not Qt's \\.\COM3) and described as the Device Manager shows
// it, with its port ("USB Serial Port (COM3)").
SerialDevice listed(const QSerialPortInfo& info, const QString& byIdName) {
#ifdef Q_OS_WIN
    Q_UNUSED(byIdName);
    const QString name = info.portName();
    const QString description = info.description().isEmpty()
                                    ? QString()
                                    : QStringLiteral("%1 (%2)").arg(info.description(), name);
    return {name, {}, description};
#else
    return {info.systemLocation(), byIdName, info.description()};
#endif
}

}  // namespace

// Each path is resolved once and looked up by its real path, so the listing grows with the
// number of devices and links, not with its square: a machine can have a thousand by-id
// links, and the port box lists them each time it opens.
QList<SerialDevice> serialDevices(const QString& byIdFolder) {
    // Real path -> the first link (by name) that leads there.
    QHash<QString, QString> linkTo;
    QStringList linkedReals;
    for (const QFileInfo& link : byIdLinks(byIdFolder)) {
        const QString real = link.canonicalFilePath();
        if (!linkTo.contains(real)) {
            linkTo.insert(real, link.absoluteFilePath());
            linkedReals.append(real);
        }
    }
    QList<SerialDevice> devices;
    QSet<QString> listedReals;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString real = QFileInfo(info.systemLocation()).canonicalFilePath();
        devices.append(listed(info, real.isEmpty() ? QString() : linkTo.value(real)));
        listedReals.insert(real);
    }
    for (const QString& real : linkedReals) {
        if (!listedReals.contains(real)) {
            devices.append({real, linkTo.value(real), {}});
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
