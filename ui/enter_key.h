#pragma once
// Enter on a focused push button presses it, as on the operator's desktop platform: Return
// or the keypad's Enter, with no modifier but the keypad's, clicks the button once. A key
// held down clicks it once, not once per repeat, so that a held key never sends a stream
// of commands to the board. Other controls keep their own Enter: the log starts a new
// line, a timing box ignores it, a drop-down box takes the entry its text names (as on
// leaving the box) and sends nothing, a radio button ignores it.

class QPushButton;

namespace relay::ui {

void pressOnEnter(QPushButton& button);

}  // namespace relay::ui
