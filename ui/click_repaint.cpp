/*
 * An event filter sees each release before the button does, turns the button's updates off and
 * queues their return, so that clicked() handlers run ahead of the paint.
 */
#include "ui/click_repaint.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace relay::ui {
namespace {

bool releasesAClick(const QEvent& event) {
    if (event.type() == QEvent::MouseButtonRelease) {
        return static_cast<const QMouseEvent&>(event).button() == Qt::LeftButton;
    }
    if (event.type() == QEvent::KeyRelease) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        return key.key() == Qt::Key_Space && !key.isAutoRepeat();
    }
    return false;
}

// Updates already off (the window's own, or a hold not yet ended) are left as they are.
void holdRepaintUntilNextPass(QAbstractButton& button) {
    if (!button.updatesEnabled()) {
        return;
    }
    button.setUpdatesEnabled(false);
    // The button is the call's context: if a click handler destroys it, the queued call is dropped
    // and the captured reference is never used.
    QMetaObject::invokeMethod(
        &button, [&button] { button.setUpdatesEnabled(true); }, Qt::QueuedConnection);
}

class RepaintAfterClick : public QObject {
public:
    explicit RepaintAfterClick(QPushButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // A pointer dragged off the button leaves isDown() false, so a release there, which clicks
        // nothing, holds nothing.
        if (watched == &button_ && button_.isDown() && releasesAClick(*event)) {
            holdRepaintUntilNextPass(button_);
        }
        // The release must still reach the button, which emits clicked() from it.
        return false;
    }

private:
    QPushButton& button_;
};

}  // namespace

void repaintAfterClicks(QPushButton& button) {
    button.installEventFilter(new RepaintAfterClick(button));
}

}  // namespace relay::ui
