#pragma once
// The application object as the panel runs it: its name (the task-bar text), version,
// desktop entry and icon, Qt's own texts in Portuguese, and the painting choices that keep
// the window cheap on a small machine. The program's start-up calls it; so do the measuring
// programs, so that what they measure is what the operator runs.

#include <QString>

class QApplication;

namespace relay::ui {

// The application's name: the task-bar text, and the title of its start-up error box.
inline const QString kApplicationName = QStringLiteral("Velmoro, Relés Inteligentes");

void setUpApplication(QApplication& application);

}  // namespace relay::ui
