#pragma once
// A program run by a test as a script runs it: started, handed its input on the standard
// input (which then ends), and waited for within a bound; its exit status and everything
// it wrote on its standard output and error are collected once it has ended. A run that
// did not end in time, or crashed, is killed and reads as status -1 with nothing collected,
// and a warning gives what it had written on its standard error.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace relay::testing {

struct ProgramRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the program on `process` as the caller set it up (environment, channels, a child
// modifier), for a test that acts while it runs; false, with a warning, when it did not
// start.
bool startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                  const QByteArray& input = {});
ProgramRun finishProgram(QProcess& process, int limitMs);

// Both, on a process of its own with `environment`.
ProgramRun runProgram(
    const QString& program, const QStringList& arguments, int limitMs,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    const QByteArray& input = {});

}  // namespace relay::testing
