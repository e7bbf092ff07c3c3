#pragma once
// The one place where the window's handlers meet errors. A handler runs inside guard():
// a link::Error (or any other std::exception) ends the handler there and its message is
// shown; the window stays up and the event loop goes on. Qt does not let an exception
// cross its event loop, so nothing may leave a handler.
//
// Showing is a standard modal message box by default. Tests replace it with a function of
// their own, so that no test blocks on a modal box.

#include <QString>
#include <functional>

class QWidget;

namespace relay::ui {

class ErrorPresenter {
public:
    using Show = std::function<void(const QString& message)>;

    explicit ErrorPresenter(QWidget* parent);

    void show(const QString& message) const;
    void replace(Show show);

    // Runs a handler; an error it raises is shown, and guard() returns normally.
    void guard(const std::function<void()>& handler) const;

private:
    void showInMessageBox(const QString& message) const;

    QWidget* parent_;
    Show show_;
};

}  // namespace relay::ui
