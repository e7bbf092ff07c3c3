#pragma once
// Enter on a focused push button presses it, as on the operator's desktop platform: Return
// or the keypad's Enter, with no modifier but the keypad's, clicks the button once. A key
// held down clicks it once, not once per repeat, so that a held key never sends a stream
// of commands to the board. Other widgets keep their own Enter: the log starts a new line,
// an edit or a drop-down box does nothing with it.

class QPushButton;

namespace relay::ui {

void pressOnEnter(QPushButton& button);

}  // namespace relay::ui
