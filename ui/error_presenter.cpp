/*
 * Turns exceptions thrown by handlers into messages: guard() catches them and passes their text to
 * show(), which picks the box, its replacement or the log.
 */
#include "ui/error_presenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QtDebug>
#include <exception>

#include "link/error.h"

namespace relay::ui {

ErrorPresenter::ErrorPresenter(QWidget* parent) : parent_(parent) {}

void ErrorPresenter::show(const QString& message) const {
    if (showing_) {
        if (log_) {
            log_(message);
        } else {
            qWarning().noquote() << message;
        }
        return;
    }
    // Set before the box's nested event loop can re-enter show(), and restored even if show_
    // throws; left set, it would send later messages to the log.
    const QScopedValueRollback<bool> showing(showing_, true);
    if (show_) {
        show_(message);
    } else {
        showInMessageBox(message);
    }
}

void ErrorPresenter::replace(Show show) {
    // An empty function brings back the message box, because show() tests show_ before calling it.
    show_ = std::move(show);
}

void ErrorPresenter::replaceLog(Log log) {
    log_ = std::move(log);
}

void ErrorPresenter::guard(const std::function<void()>& handler) const {
    try {
        handler();
    } catch (const link::ShutDown&) {
        // The window is closing: the command ends without a word.
    } catch (const link::Error& error) {
        show(error.message());
    } catch (const std::exception& error) {
        show(QString::fromLocal8Bit(error.what()));
    }
}

void ErrorPresenter::showInMessageBox(const QString& message) const {
    QMessageBox::critical(parent_, QCoreApplication::applicationName(), message);
}

}  // namespace relay::ui
