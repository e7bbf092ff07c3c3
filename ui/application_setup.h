#pragma once
// The application object as the panel runs it: its name (the task-bar text), version,
// desktop entry and icon, and the painting choices that keep the window cheap on a small
// machine. The program's start-up calls it; so do the measuring programs, so that what they
// measure is what the operator runs.

class QApplication;

namespace relay::ui {

void setUpApplication(QApplication& application);

}  // namespace relay::ui
