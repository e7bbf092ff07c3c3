#pragma once
// SIGTERM, SIGINT and SIGHUP (a session logging out, a service manager stopping the panel,
// Ctrl+C in a terminal) close the window as the operator would: the exchange shuts down,
// nothing more goes to the board, and the process ends normally with status 0.
//
// A signal handler may do almost nothing, so it only writes a byte to a pipe; the event
// loop reads it and closes the window on the window thread.

#include <QObject>
#include <QSocketNotifier>
#include <memory>

class QWidget;

namespace relay::app {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QWidget& window);
    ~TerminationSignals() override;

private:
    void onSignalled();

    QWidget& window_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace relay::app
