#pragma once
// The window's commands when it has joined a board of relayd (ui/Unit1.h): each button's
// command as a call of relayd's API (port/relayd_seat.h), composed from the same controls as
// the board command a port would get. A timing box's text must then be a whole number of
// milliseconds (link/timing_ms.h), since relayd takes no other; any other text is refused
// with link::Error before anything is sent.

#include <QString>

#include "link/command_set.h"

namespace relay::ui {

class TForm1;

// "Liga" (on) or "Desliga" of relay 1 to 7, or of all with code 8 (link::kAllRelays).
void switchThroughRelayd(TForm1& window, int code, bool on, const QString& timingText = {});
void powerUpThroughRelayd(TForm1& window, link::PowerUpMode mode);
void readThroughRelayd(TForm1& window);

// The seat's name as the window's traffic log shows it after a command: ASCII, since the log
// keeps bytes and shows every other byte escaped ("página" is "pagina").
QByteArray seatInLog(const QString& seat);

}  // namespace relay::ui
