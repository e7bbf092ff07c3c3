/*
 * Moves focus that arrives by Tab or Shift+Tab on an unchecked radio button to the checked one of
 * its group. Each button carries its own event filter, which looks the group up again at every
 * focus-in, so no state has to follow a change of choice.
 */
#include "ui/radio_group_focus.h"

#include <QFocusEvent>
#include <QObject>
#include <QRadioButton>

namespace relay::ui {
namespace {

// The checked button among the exclusive radio buttons that share this one's parent.
QRadioButton* checkedSibling(const QRadioButton& button) {
    if (!button.autoExclusive() || button.parentWidget() == nullptr) {
        return nullptr;
    }
    // Direct children only: radio buttons nested in another container form a group of their own.
    const auto siblings =
        button.parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (QRadioButton* sibling : siblings) {
        if (sibling->isChecked() && sibling->autoExclusive()) {
            return sibling;
        }
    }
    return nullptr;
}

bool isTabbing(const QFocusEvent& focus) {
    return focus.reason() == Qt::TabFocusReason || focus.reason() == Qt::BacktabFocusReason;
}

class CheckedButtonTakesTab : public QObject {
public:
    // The button is the filter's parent, so the filter is deleted with it.
    explicit CheckedButtonTakesTab(QRadioButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &button_ && event->type() == QEvent::FocusIn) {
            const auto& focus = static_cast<const QFocusEvent&>(*event);
            QRadioButton* checked = checkedSibling(button_);
            // The last test ends the chain: setFocus brings a focus-in with the same reason to the
            // checked button, whose own filter then finds itself.
            if (isTabbing(focus) && checked != nullptr && checked != &button_) {
                checked->setFocus(focus.reason());
            }
        }
        // False lets the button handle the event as usual.
        return false;
    }

private:
    QRadioButton& button_;
};

}  // namespace

// Call once for each button of a group, as Tab may land on any of them.
void enterGroupAtCheckedButton(QRadioButton& button) {
    button.installEventFilter(new CheckedButtonTakesTab(button));
}

}  // namespace relay::ui
