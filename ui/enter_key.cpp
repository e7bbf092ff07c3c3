#include "ui/enter_key.h"

#include <QKeyEvent>
#include <QObject>
#include <QPushButton>

namespace relay::ui {
namespace {

bool isEnter(const QKeyEvent& key) {
    const bool enterKey = key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
    return enterKey && (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Qt's push button takes Enter only when it may become a dialog's default button, which
// also changes how it is drawn; this window has no default button.
class EnterPressesButton : public QObject {
public:
    explicit EnterPressesButton(QPushButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &button_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!isEnter(key)) {
            return false;
        }
        if (!key.isAutoRepeat() && button_.isEnabled()) {
            button_.click();
        }
        return true;
    }

private:
    QPushButton& button_;
};

}  // namespace

void pressOnEnter(QPushButton& button) {
    button.installEventFilter(new EnterPressesButton(button));
}

}  // namespace relay::ui
