#pragma once
// A device path under /dev that names nothing, and names nothing that a test of another
// process uses: Qt's serial port makes a lock file for the device's name while it tries to
// open it, so two suites run at once on one machine must not try the same missing name.

#include <QCoreApplication>
#include <QString>

namespace relay::testing {

inline QString missingDevice() {
    return QStringLiteral("/dev/no-such-relay-board-%1").arg(QCoreApplication::applicationPid());
}

}  // namespace relay::testing
