/*
 * Maps a port number to a device path and a label; the environment is read afresh on each call.
 */
#include "port/device_name.h"

#include <QtGlobal>

namespace relay::port {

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
    // Unix counts from 0: port 3 gives /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString portLabel(int portNumber) {
    return QStringLiteral("Com %1").arg(portNumber);
}

}  // namespace relay::port
