#pragma once
// A push button reports its click only after it has repainted itself raised: on the release
// of the mouse button or of Space, Qt paints the button at once (its bevel, its caption
// shaped anew) and then emits clicked(). What the click starts, a command handed to the
// line, waited for that paint.
//
// Here the button's repaint is held until the event loop's next pass instead: its updates
// are off while the release is handled, and come back on, with the button repainted, from
// the event loop. So the command goes out first and the button looks raised a moment later,
// a fraction of a millisecond. A click whose handler runs a nested event loop (a modal
// message box) gets its button repainted on that loop's first pass. (click(), which Enter
// uses, emits clicked() without painting.)

class QPushButton;

namespace relay::ui {

// Holds the button's repaints for every click by mouse or Space from now on.
void repaintAfterClicks(QPushButton& button);

}  // namespace relay::ui
