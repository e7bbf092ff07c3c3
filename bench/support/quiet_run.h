#pragma once
// A program a bench measures from a script's side: started with its standard output and
// error thrown away (/dev/null), so that printing costs it what it would in a pipe that is
// never read, and waited for until its exit has been reaped. The wall time runs from just
// before the process is created to that moment; the CPU time is the child's own (user plus
// system), from the kernel's account of this process's reaped children. The program is
// found as a shell finds it (a name without '/' on PATH).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace relay::bench {

struct QuietRun {
    bool succeeded = false;  // started, and ended by itself with status 0
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
};

// `words`: the program, then its arguments.
QuietRun runQuietly(const QList<QByteArray>& words);

}  // namespace relay::bench
