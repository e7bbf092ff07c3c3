/*
 * Runs relayd.exe under Wine for a test and follows it through what it writes to standard error.
 * Starting writes the configuration, launches the program and waits for its listening line, from
 * which the port is read. That text accumulates over successive runs, and the port found is
 * written into the next run's configuration, so a restart asks for the same one.
 */
#include "support/console_relayd.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include "support/program_run.h"
#include "support/wine_programs.h"

namespace relay::testing {

// Takes the first match in the text, so a caller after the latest run must cut off the earlier
// ones.
std::optional<quint16> listeningPort(const QByteArray& said) {
    static const QRegularExpression listening(QStringLiteral("escutando em \\S+ porta (\\d+)"));
    const QRegularExpressionMatch match = listening.match(QString::fromUtf8(said));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return static_cast<quint16>(match.captured(1).toUInt());
}

ConsoleRelayd::ConsoleRelayd(const QByteArray& more)
    : config_(dir_.filePath(QStringLiteral("relayd.conf"))), more_(more) {}

ConsoleRelayd::~ConsoleRelayd() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kWineStepMs);
    }
}

bool ConsoleRelayd::writeConfig() const {
    QFile file(config_);
    const QByteArray text = "[server]\nport = " + QByteArray::number(port_) + '\n' + more_;
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

bool ConsoleRelayd::start() {
    if (!writeConfig()) {
        return false;
    }
    // Lines of earlier runs are still in the text: with one already there, this run has to bring
    // the second.
    const qsizetype listened = said_.count("escutando em");
    startUnderWine(process_, QStringLiteral("relayd.exe"),
                   {QStringLiteral("--config"), windowsPath(config_)});
    if (!waitToSay("escutando em", listened + 1)) {
        return false;
    }
    // The latest run's port: what it said last.
    port_ = listeningPort(said_.mid(said_.lastIndexOf("escutando em"))).value_or(0);
    return port_ != 0;
}

bool ConsoleRelayd::waitToSay(const QByteArray& text, qsizetype times) {
    const QDeadlineTimer deadline(kWineStepMs);
    while (said_.count(text) < times) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            // Output may have arrived between the last read and the exit or deadline, so it is
            // read once more before giving up.
            said_ += process_.readAllStandardError();
            if (said_.count(text) >= times) {
                return true;
            }
            qWarning("relayd.exe did not say \"%s\": %s", text.constData(), said_.constData());
            return false;
        }
        // Waiting in short slices lets the loop notice an ended process or the deadline.
        process_.waitForReadyRead(100);
        said_ += process_.readAllStandardError();
    }
    return true;
}

int ConsoleRelayd::interrupt() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
    const ProgramRun run = finishProgram(process_, kWineStepMs);
    // The last words join the rest, so a test can still search them after the exit.
    said_ += run.err;
    return run.status;
}

}  // namespace relay::testing
