// relayctl: the relay board from scripts, on the panel's link and port component, or on a
// board that relayd serves (--server). Arguments (and --token-file) are read whole first (exit
// status 2 on a mistake, nothing sent); then the actions run inside the event loop, as the
// exchange runs from it. Output that does not arrive ends the call with its own status
// (output.h).

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "cli/arguments.h"
#include "cli/help_text.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/server_session.h"
#include "cli/session.h"
#include "platform/broken_pipe.h"
#include "platform/qt_translations.h"
#include "platform/serial_devices.h"
#include "platform/standard_descriptors.h"
#include "platform/termination_signals.h"

namespace {

using namespace relay::cli;

constexpr int kUsageError = 2;

// The status of a call whose own status was `status`: a signal's stays, as the caller
// asked for the end; otherwise lost output outranks the rest.
int finalStatus(Output& output, int status, bool signalled) {
    if (!output.lost() || signalled) {
        return status;
    }
    output.reportLoss();
    return kOutputLost;
}

int listPorts(Output& output, const Invocation& invocation) {
    const auto devices = relay::platform::serialDevices();
    const auto mappings = relay::platform::portMappings();
    output.toStdout(invocation.json ? portListJson(devices, mappings)
                                    : portListTable(devices, mappings));
    return finalStatus(output, 0, false);
}

// relayd's token from --token-file, its first line; none without the option.
constexpr qint64 kMostTokenBytes = 4096;

QByteArray readToken(const QString& path) {
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UsageError(QStringLiteral("--token-file: o arquivo \"%1\" não pôde ser lido: %2")
                             .arg(path, file.errorString()));
    }
    // One byte past the longest token that relayd takes, so that a longer one is refused
    // rather than cut to a token that can only be wrong.
    const QByteArray token = file.readLine(kMostTokenBytes + 2).trimmed();
    if (token.isEmpty()) {
        throw UsageError(QStringLiteral("--token-file: o arquivo \"%1\" está vazio").arg(path));
    }
    if (token.size() > kMostTokenBytes) {
        throw UsageError(QStringLiteral("--token-file: o token do arquivo \"%1\" passa de %2 bytes")
                             .arg(path)
                             .arg(kMostTokenBytes));
    }
    return token;
}

int runActions(QCoreApplication& application, Output& output, const Invocation& invocation,
               const QByteArray& token) {
    relay::platform::TerminationSignals terminationSignals;
    Outcome outcome;
    const auto ended = [&outcome, &application](const Outcome& done) {
        outcome = done;
        application.quit();
    };
    QTimer::singleShot(0, &application, [&] {
        if (!invocation.server.isEmpty()) {
            startServerSession(invocation, terminationSignals, token, ended, &application);
            return;
        }
        startSession(
            invocation, terminationSignals,
            [&invocation, &output](qint64 ns, const QByteArray& line) {
                if (invocation.trace) {
                    output.toStderr(traceLine(ns, line));
                }
            },
            ended, &application);
    });
    application.exec();
    output.toStdout(invocation.json ? outcomeJson(invocation, outcome) : outcomeTable(outcome));
    if (!outcome.failure.isEmpty()) {
        output.say(outcome.failure);
    }
    return finalStatus(output, outcome.exitStatus(), outcome.signal != 0);
}

}  // namespace

int main(int argc, char* argv[]) {
    relay::platform::holdStandardDescriptors();
    // A reader that is gone must end the call with the output-loss status, not the signal.
    relay::platform::ignoreBrokenPipeSignal();
    QCoreApplication application(argc, argv);
    relay::platform::installQtTranslations(application);
    Output output;
    Invocation invocation;
    QByteArray token;
    try {
        invocation = parseArguments(rawArguments(argc, argv));
        token = readToken(invocation.tokenFile);
    } catch (const UsageError& error) {
        output.say(error.message());
        output.toStderr((helpHint() + u'\n').toUtf8());
        return kUsageError;
    }
    if (invocation.help) {
        output.toStdout(helpText().toUtf8());
        return finalStatus(output, 0, false);
    }
    if (invocation.listPorts) {
        return listPorts(output, invocation);
    }
    return runActions(application, output, invocation, token);
}
