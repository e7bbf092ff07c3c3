#include "platform/serial_devices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QSet>
#include <algorithm>

namespace relay::platform {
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

}  // namespace relay::platform
