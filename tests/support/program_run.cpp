/*
 * Splits a run into startProgram() and finishProgram(), called in that order on one QProcess, so
 * that a test can act in between; runProgram() joins them for the plain case.
 */
#include "support/program_run.h"

#include <QtGlobal>

namespace relay::testing {

bool startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                  const QByteArray& input) {
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        qWarning("%s did not start: %s", qPrintable(program), qPrintable(process.errorString()));
        return false;
    }
    if (!input.isEmpty()) {
        process.write(input);
    }
    // Closes once the pending input is written; without it a program that reads to the end of its
    // input would wait until the time limit.
    process.closeWriteChannel();
    return true;
}

ProgramRun finishProgram(QProcess& process, int limitMs) {
    ProgramRun run;
    // Both failures return the untouched run, so its status stays -1.
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit) {
        qWarning("%s ran past its time or crashed: %s", qPrintable(process.program()),
                 process.readAllStandardError().constData());
        process.kill();
        // Lets the killed program end before the caller destroys its QProcess.
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ProgramRun runProgram(const QString& program, const QStringList& arguments, int limitMs,
                      const QProcessEnvironment& environment, const QByteArray& input) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!startProgram(process, program, arguments, input)) {
        return {};
    }
    return finishProgram(process, limitMs);
}

}  // namespace relay::testing
