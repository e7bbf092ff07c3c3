#pragma once
// Tab and Shift+Tab enter a group of radio buttons at the one that is checked, from either
// side, as on the operator's desktop platform; Qt enters it at its first button going
// forwards and at its last going backwards, whichever is checked, so that Space would then
// change the choice. The arrow keys still move within the group and check as they go.

class QRadioButton;

namespace relay::ui {

void enterGroupAtCheckedButton(QRadioButton& button);

}  // namespace relay::ui
