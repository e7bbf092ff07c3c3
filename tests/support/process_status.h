#pragma once
// What the system tells of a running program through /proc (Linux): a field of its status
// file, and how many descriptors it holds open.

#include <QByteArray>
#include <QtGlobal>

namespace relay::testing {

// A field of /proc/PID/status given in kB ("VmHWM": the most it was resident; "VmRSS": what
// it is now); -1 when unreadable.
qint64 statusKb(qint64 pid, const QByteArray& field);

// Every descriptor the program holds open (files, sockets, pipes, folders...), as the limit
// of open files counts them.
int openDescriptors(qint64 pid);

}  // namespace relay::testing
