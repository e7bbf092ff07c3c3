/*
 * Reads a process's figures from its folder under /proc, afresh on each call.
 */
#include "support/process_status.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace relay::testing {

qint64 statusKb(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The colon makes the whole name match: for "VmRSS", a line "VmRSS:   1234 kB" gives 1234.
        if (line.startsWith(field + ':')) {
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

int openDescriptors(qint64 pid) {
    // System keeps links to sockets and pipes, whose targets are not existing paths.
    return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

}  // namespace relay::testing
