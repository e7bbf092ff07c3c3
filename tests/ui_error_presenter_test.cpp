// The window's error presenter with its real modal box: one box at a time, a failure that
// comes while a box is open goes to the log, and the next failure after the box is closed
// is shown again.

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "link/error.h"
#include "ui/error_presenter.h"

using relay::ui::ErrorPresenter;

class ErrorPresenterTest : public QObject {
    Q_OBJECT

private slots:
    void aFailureWhileABoxIsOpenGoesToTheLog();
    void aFailureAfterTheBoxIsClosedIsShownAgain();
};

namespace {

QList<QMessageBox*> openBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            boxes << box;
        }
    }
    return boxes;
}

// Runs `whileOpen` once the box is up (inside its own event loop), then closes it.
void onceTheBoxIsOpen(const std::function<void(QMessageBox&)>& whileOpen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, whileOpen] {
        const QList<QMessageBox*> boxes = openBoxes();
        if (boxes.isEmpty()) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        whileOpen(*boxes.first());
        boxes.first()->accept();
    });
    poll->start(10);
}

}  // namespace

void ErrorPresenterTest::aFailureWhileABoxIsOpenGoesToTheLog() {
    QWidget window;
    ErrorPresenter presenter(&window);
    QStringList logged;
    presenter.replaceLog([&logged](const QString& message) { logged << message; });
    int boxesSeen = -1;
    QString firstBoxText;
    onceTheBoxIsOpen([&](QMessageBox& box) {
        firstBoxText = box.text();
        // A second box would block here: each is closed after a while, so that the test
        // fails rather than hangs.
        auto* closer = new QTimer(&box);
        QObject::connect(closer, &QTimer::timeout, [&box, &boxesSeen] {
            boxesSeen = std::max(boxesSeen, int(openBoxes().size()));
            for (QMessageBox* other : openBoxes()) {
                if (other != &box) {
                    other->accept();
                }
            }
        });
        closer->start(300);
        presenter.show(QStringLiteral("segunda falha"));
        presenter.guard([] { throw relay::link::Error(QStringLiteral("terceira falha")); });
        boxesSeen = std::max(boxesSeen, int(openBoxes().size()));
    });
    presenter.show(QStringLiteral("primeira falha"));
    QCOMPARE(firstBoxText, QStringLiteral("primeira falha"));
    QCOMPARE(boxesSeen, 1);
    QCOMPARE(logged,
             QStringList({QStringLiteral("segunda falha"), QStringLiteral("terceira falha")}));
}

void ErrorPresenterTest::aFailureAfterTheBoxIsClosedIsShownAgain() {
    QWidget window;
    ErrorPresenter presenter(&window);
    QStringList logged;
    presenter.replaceLog([&logged](const QString& message) { logged << message; });
    QStringList shown;
    for (const QString& message : {QStringLiteral("primeira"), QStringLiteral("segunda")}) {
        onceTheBoxIsOpen([&shown](QMessageBox& box) { shown << box.text(); });
        presenter.show(message);
    }
    QCOMPARE(shown, QStringList({QStringLiteral("primeira"), QStringLiteral("segunda")}));
    QVERIFY(logged.isEmpty());
}

QTEST_MAIN(ErrorPresenterTest)
#include "ui_error_presenter_test.moc"
