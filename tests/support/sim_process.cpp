#include "support/sim_process.h"

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QtGlobal>

namespace relay::testing {

SimProcess::SimProcess(const QStringList& options) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The board stands for a device outside this machine, whose timing does not suffer from
    // the machine's load: where the system allows it (root, CAP_SYS_NICE), it runs ahead of
    // the tests' other processes, as the boards played on a pseudo-terminal do. Elsewhere it
    // keeps the share it inherits.
    process_.setChildProcessModifier([] { setpriority(PRIO_PROCESS, 0, -10); });
    process_.start(qEnvironmentVariable("RELAY_BOARD_SIM"), options);
    if (!process_.waitForStarted(5000)) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && clock.elapsed() < 5000) {
        process_.waitForReadyRead(100);
    }
    if (process_.canReadLine()) {
        slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    }
}

SimProcess::~SimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool SimProcess::stop() {
    process_.terminate();
    return process_.waitForFinished(5000) && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

}  // namespace relay::testing
