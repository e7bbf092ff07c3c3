// Start-up: the application object, its name, the port component and the system's timer,
// the one window Form1 over them with "Fechar" disabled, and the event loop until the
// window is closed. The process ends with status 0;
// an error that escapes start-up is shown first. Only when there is no display to show the
// window on does it end with status 1, after one line on stderr that says so.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>

#include "app/display_failure.h"
#include "link/error.h"
#include "platform/standard_descriptors.h"
#include "platform/termination_signals.h"
#include "port/system_reply_timer.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

namespace {

void showStartUpError(const QString& message) {
    QMessageBox::critical(nullptr, relay::ui::kApplicationName, message);
}

void run(QApplication& application) {
    relay::ui::setUpApplication(application);

    relay::ui::TVaComm comm;
    relay::port::SystemReplyTimer timer(relay::ui::kReplyTimerLead);
    auto window = std::make_unique<relay::ui::TForm1>(comm, timer);
    relay::ui::Form1 = window.get();
    relay::platform::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &relay::platform::TerminationSignals::signalled,
                     window.get(), &QWidget::close);
    window->show();
    application.exec();
    relay::ui::Form1 = nullptr;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before the display's connection takes a closed descriptor's number: Qt's warnings to
    // stderr would otherwise go into that connection and wedge the window.
    relay::platform::holdStandardDescriptors();
    relay::app::DisplayFailureGuard noDisplay;
    QApplication application(argc, argv);
    noDisplay.release();
    try {
        run(application);
    } catch (const relay::link::Error& error) {
        showStartUpError(error.message());
    } catch (const std::exception& error) {
        showStartUpError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        showStartUpError(QString());
    }
    return 0;
}
