#pragma once
// The application object set up as the program's start-up (app/main.cpp) sets it up: its
// name, version, desktop file and icon. The window measured here must cost what the
// program's window costs, and the names and icon belong to that cost.

class QApplication;

namespace relay::bench {

void setUpAsTheProgram(QApplication& application);

}  // namespace relay::bench
