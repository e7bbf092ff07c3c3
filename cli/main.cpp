// relayctl: the relay board from scripts, on the panel's link and port component.
// Arguments are read whole first (exit status 2 on a mistake, nothing sent); then the
// actions run inside the event loop, as the exchange's waits need it.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/termination_signals.h"
#include "cli/arguments.h"
#include "cli/console_text.h"
#include "cli/help_text.h"
#include "cli/report.h"
#include "cli/session.h"
#include "port/serial_devices.h"

namespace {

using namespace relay::cli;

constexpr int kUsageError = 2;

void write(std::FILE* stream, const QByteArray& bytes) {
    writeText(stream, bytes);
}

void say(const QString& message) {
    write(stderr, ("relayctl: " + message + u'\n').toUtf8());
}

int listPorts(const Invocation& invocation) {
    const auto devices = relay::port::serialDevices();
    const auto mappings = relay::port::portMappings();
    write(stdout,
          invocation.json ? portListJson(devices, mappings) : portListTable(devices, mappings));
    return 0;
}

int runActions(QCoreApplication& application, const Invocation& invocation) {
    relay::app::TerminationSignals terminationSignals;
    Outcome outcome;
    QTimer::singleShot(0, &application, [&] {
        outcome = runSession(invocation, terminationSignals,
                             [&invocation](qint64 ns, const QByteArray& line) {
                                 if (invocation.trace) {
                                     write(stderr, traceLine(ns, line));
                                 }
                             });
        application.quit();
    });
    application.exec();
    write(stdout, invocation.json ? outcomeJson(invocation, outcome) : outcomeTable(outcome));
    if (!outcome.failure.isEmpty()) {
        say(outcome.failure);
    }
    return outcome.exitStatus();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    Invocation invocation;
    try {
        invocation = parseArguments(application.arguments().mid(1));
    } catch (const UsageError& error) {
        say(error.message());
        write(stderr, (helpHint() + u'\n').toUtf8());
        return kUsageError;
    }
    if (invocation.help) {
        write(stdout, helpText().toUtf8());
        return 0;
    }
    if (invocation.listPorts) {
        return listPorts(invocation);
    }
    return runActions(application, invocation);
}
