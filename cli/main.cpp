// relayctl: the relay board from scripts, on the panel's link and port component.
// Arguments are read whole first (exit status 2 on a mistake, nothing sent); then the
// actions run inside the event loop, as the exchange's waits need it. Output that does not
// arrive ends the call with its own status (output.h).

#include <QCoreApplication>
#include <QTimer>

#include "cli/arguments.h"
#include "cli/help_text.h"
#include "cli/output.h"
#include "cli/report.h"
#include "cli/session.h"
#include "platform/qt_translations.h"
#include "platform/serial_devices.h"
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

int runActions(QCoreApplication& application, Output& output, const Invocation& invocation) {
    relay::platform::TerminationSignals terminationSignals;
    Outcome outcome;
    QTimer::singleShot(0, &application, [&] {
        outcome = runSession(invocation, terminationSignals,
                             [&invocation, &output](qint64 ns, const QByteArray& line) {
                                 if (invocation.trace) {
                                     output.toStderr(traceLine(ns, line));
                                 }
                             });
        application.quit();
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
    Output::holdStandardDescriptors();
    QCoreApplication application(argc, argv);
    relay::platform::installQtTranslations(application);
    Output output;
    Invocation invocation;
    try {
        invocation = parseArguments(rawArguments(argc, argv));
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
    return runActions(application, output, invocation);
}
