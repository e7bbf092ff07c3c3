#pragma once
// The one place where the window's handlers meet errors. A handler runs inside guard():
// a link::Error (or any other std::exception) ends the handler there and its message is
// shown; the window stays up and the event loop goes on. Qt does not let an exception
// cross its event loop, so nothing may leave a handler.
//
// Showing is a standard modal message box by default, one at a time: the box runs an
// event loop of its own, in which another failure can come (the exchange's next command
// failing, the port lost). Such a failure goes to the log instead, never into a second box
// over the first; once the box is closed, the next failure is shown again. The log is the
// program's own diagnostic output (qWarning) unless replaced.
//
// Tests replace the showing with a function of their own, so that no test blocks on a
// modal box; the replacement is held to the same one-at-a-time rule.

#include <QString>
#include <functional>

class QWidget;

namespace relay::ui {

class ErrorPresenter {
public:
    using Show = std::function<void(const QString& message)>;
    using Log = std::function<void(const QString& message)>;

    explicit ErrorPresenter(QWidget* parent);

    void show(const QString& message) const;
    void replace(Show show);
    void replaceLog(Log log);

    // Runs a handler; an error it raises is shown, and guard() returns normally.
    void guard(const std::function<void()>& handler) const;

private:
    void showInMessageBox(const QString& message) const;

    QWidget* parent_;
    Show show_;
    Log log_;
    mutable bool showing_ = false;
};

}  // namespace relay::ui
