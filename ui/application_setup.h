#pragma once
// The application object as the panel runs it: its name (the task-bar text), version,
// desktop entry and icon, Qt's own texts in Portuguese, and the painting choices that keep
// the window cheap on a small machine. The program's start-up calls it; so do the measuring
// programs, so that what they measure is what the operator runs.

#include <QString>
#include <chrono>

class QApplication;

namespace relay::ui {

// The application's name: the task-bar text, and the title of its start-up error box.
inline const QString kApplicationName = QStringLiteral("Velmoro, Relés Inteligentes");

// The lead of the reply timer the window is handed (port::SystemReplyTimer): the window
// runs one exchange, whose next command waits for the timer's tick at the end of each
// reply's silence, and a thread woken from sleep comes a tenth of a millisecond late and
// more on a virtual machine's idle processor. Waiting out the last of each silence on the
// clock costs a fraction of that lead in CPU time at each reply.
inline constexpr std::chrono::microseconds kReplyTimerLead{200};

void setUpApplication(QApplication& application);

}  // namespace relay::ui
