/*
 * Runs relayd as a child process and follows it through what it writes on standard error. The
 * configuration and any limits are set first; start() then launches the program and reads the port
 * from its output. start() and waitToSay() share one pattern: search all the text kept in said_,
 * and if it lacks what they want, let waitForOutput() run the event loop until more comes, the
 * program ends or the time is up.
 */
#include "support/relayd_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>

namespace relay::testing {

RelaydProcess::RelaydProcess(const QTemporaryDir& dir)
    : configPath_(dir.filePath(QStringLiteral("relayd.conf"))) {
    // Standard error stays apart from standard output, so said() holds only the former.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

RelaydProcess::~RelaydProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        process_.waitForFinished(kWait);
    }
}

bool RelaydProcess::writeTokenFile(const QString& path, const QByteArray& token) {
    QFile file(path);
    // The count includes the newline, so a short write is reported as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(token + '\n') != token.size() + 1) {
        return false;
    }
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray RelaydProcess::loopbackServer(const QByteArray& more) {
    // The extra lines come straight after the port, before any other group header, so they belong
    // to [server].
    return "[server]\nlisten = 127.0.0.1\nport = 0\n" + more + "\n";
}

QByteArray RelaydProcess::boardSection(const QString& name, const QString& port,
                                       const QByteArray& more) {
    return "[" + name.toUtf8() + "]\nport = " + port.toUtf8() + "\n" + more;
}

bool RelaydProcess::writeConfig(const QByteArray& text) {
    QFile file(configPath_);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void RelaydProcess::limitChild(int resource, quint64 soft, quint64 hard) {
    // Limits add up and are applied in the order given; they stay for later starts too.
    limits_.push_back({resource, soft, hard});
}

bool RelaydProcess::start() {
    // Runs in the child between fork and exec: setrlimit only, which is safe there.
    process_.setChildProcessModifier([limits = limits_] {
        for (const Limit& limit : limits) {
            const rlimit value{static_cast<rlim_t>(limit.soft), static_cast<rlim_t>(limit.hard)};
            setrlimit(limit.resource, &value);
        }
    });
    process_.start(qEnvironmentVariable("RELAYD"), {QStringLiteral("--config"), configPath_});
    static const QRegularExpression listening(QStringLiteral("escutando em \\S+ porta (\\d+)"));
    // One deadline covers the whole start, however many pieces the output comes in.
    const QDeadlineTimer deadline(kWait);
    while (true) {
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(said()));
        if (match.hasMatch()) {
            port_ = static_cast<quint16>(match.captured(1).toUInt());
            return true;
        }
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning ||
            !waitForOutput(static_cast<int>(deadline.remainingTime()))) {
            break;
        }
    }
    qWarning("relayd did not start: %s", said().constData());
    return false;
}

QUrl RelaydProcess::url(const QString& path, const QString& scheme) const {
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(port_).arg(path));
}

QString RelaydProcess::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QByteArray RelaydProcess::said() {
    // Reading empties the process's buffer, so the text is appended here and searched in said_.
    said_ += process_.readAllStandardError();
    return said_;
}

bool RelaydProcess::waitToSay(const QByteArray& text) {
    const QDeadlineTimer deadline(kWait);
    // Text that relayd wrote before this call counts too, and then there is no wait.
    while (!said().contains(text)) {
        if (deadline.hasExpired() || !waitForOutput(static_cast<int>(deadline.remainingTime()))) {
            qWarning("relayd did not say \"%s\": %s", text.constData(), said_.constData());
            return false;
        }
    }
    return true;
}

// Waits for more output or the program's end, with the event loop running; false when
// nothing more came within the limit.
bool RelaydProcess::waitForOutput(int limitMs) {
    // A program that has ended sends no more signals, so the loop below would run for the full
    // limit.
    if (process_.state() == QProcess::NotRunning) {
        return false;
    }
    QEventLoop loop;
    // The remaining time may have reached 0 since the caller checked it; at least 1 ms is given.
    QTimer::singleShot(std::max(1, limitMs), &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    // Taken from said_ rather than said(), so output that arrived since the caller's last search
    // counts as new.
    const qsizetype before = said_.size();
    loop.exec();
    // The end of the program also wakes the loop: last words still give true, so the caller
    // searches once more, and the next call gives false.
    return said().size() > before;
}

void RelaydProcess::signal(int number) {
    ::kill(static_cast<pid_t>(process_.processId()), number);
}

// waitForFinished() says false for a process whose end the event loop has already taken
// (a test that waits for its clients to be closed runs that loop while relayd exits).
int RelaydProcess::waitForEnd() {
    const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(kWait);
    if (!ended || process_.exitStatus() != QProcess::NormalExit) {
        return -1;
    }
    return process_.exitCode();
}

void RelaydProcess::kill() {
    process_.kill();
    // Waits until the process is gone, so that a caller can go on knowing it has ended.
    process_.waitForFinished(kWait);
}

}  // namespace relay::testing
