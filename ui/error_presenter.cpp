#include "ui/error_presenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <exception>

#include "link/error.h"

namespace relay::ui {

ErrorPresenter::ErrorPresenter(QWidget* parent) : parent_(parent) {}

void ErrorPresenter::show(const QString& message) const {
    if (show_) {
        show_(message);
        return;
    }
    showInMessageBox(message);
}

void ErrorPresenter::replace(Show show) {
    show_ = std::move(show);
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
