#pragma once
// The operator window as the window driver (wine/window_driver.cpp) runs it, on Windows too:
// the program's Form1, with the error messages it would show in a box caught in a list
// instead. Shown by the caller, once it has set what it needs. The window tests on Linux
// use window_fixture.h, which adds the board and the log.

#include <QStringList>
#include <memory>

#include "ui/Unit1.h"

namespace relay::testing {

inline std::unique_ptr<ui::TForm1> makeTestWindow(QStringList& messages) {
    auto window = std::make_unique<ui::TForm1>();
    ui::Form1 = window.get();
    messages.clear();
    window->errorPresenter().replace([&messages](const QString& message) { messages << message; });
    return window;
}

inline void closeTestWindow(std::unique_ptr<ui::TForm1>& window) {
    ui::Form1 = nullptr;
    window.reset();
}

}  // namespace relay::testing
