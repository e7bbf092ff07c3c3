#pragma once
// The operator window as the window driver (wine/window_driver.cpp) runs it, on Windows too:
// the program's Form1 over the port component and the system's timer, as the program makes
// them, with the error messages it would show in a box caught in a list instead. Shown by
// the caller, once it has set what it needs. The window tests on Linux use
// window_fixture.h, which adds the board and the log.

#include <QStringList>
#include <memory>

#include "port/system_reply_timer.h"
#include "ui/Unit1.h"

namespace relay::testing {

struct TestWindow {
    ui::TVaComm port;
    port::SystemReplyTimer timer;
    std::unique_ptr<ui::TForm1> window;
};

inline std::unique_ptr<TestWindow> makeTestWindow(QStringList& messages) {
    auto made = std::make_unique<TestWindow>();
    made->window = std::make_unique<ui::TForm1>(made->port, made->timer);
    ui::Form1 = made->window.get();
    messages.clear();
    made->window->errorPresenter().replace(
        [&messages](const QString& message) { messages << message; });
    return made;
}

// The window goes before the port and the timer it runs on.
inline void closeTestWindow(std::unique_ptr<TestWindow>& made) {
    ui::Form1 = nullptr;
    made->window.reset();
    made.reset();
}

}  // namespace relay::testing
