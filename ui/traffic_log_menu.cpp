/*
 * Adds the log's own entries to the text panel's standard context menu and carries them out. A
 * right click on the panel builds a new menu, whose entries lead to the save and times handlers or
 * to the clear function given at construction. The handlers keep no state of the log: they read it
 * from the view, and reach the operator through two replaceable functions, one for the file and
 * one for the question.
 */
#include "ui/traffic_log_menu.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "ui/error_presenter.h"
#include "ui/traffic_log_file.h"
#include "ui/traffic_log_view.h"

namespace relay::ui {

const QString TrafficLogMenu::kSaveText = QStringLiteral("Salvar registro...");
const QString TrafficLogMenu::kShowTimesText = QStringLiteral("Mostrar horários");
const QString TrafficLogMenu::kClearText = QStringLiteral("Limpar");

TrafficLogMenu::TrafficLogMenu(QPlainTextEdit& panel, TrafficLogView& view,
                               const ErrorPresenter& presenter, std::function<void()> clear,
                               QObject* parent)
    : QObject(parent),
      panel_(panel),
      view_(view),
      presenter_(presenter),
      clear_(std::move(clear)),
      chooseFile_([this] { return chooseFileInDialog(); }),
      confirm_([this](const QString& question) { return confirmInBox(question); }) {
    // With this policy Qt emits customContextMenuRequested instead of opening the panel's built-in
    // menu.
    panel_.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&panel_, &QWidget::customContextMenuRequested, this, &TrafficLogMenu::popUp);
}

QMenu* TrafficLogMenu::create(const QPoint& position) {
    QMenu* menu = panel_.createStandardContextMenu(position);
    menu->addSeparator();
    // Both may open a modal dialog, which runs an event loop of its own; the popup, deleted
    // on close, would be deleted from that loop while its mouse handling still runs. So
    // they run once the menu's handling has returned.
    connect(menu->addAction(kSaveText), &QAction::triggered, this, &TrafficLogMenu::saveLog,
            Qt::QueuedConnection);
    QAction* showTimes = menu->addAction(kShowTimesText);
    showTimes->setCheckable(true);
    // Set before the connection below, so giving the entry its initial tick does not run the
    // handler.
    showTimes->setChecked(view_.showsTimes());
    connect(showTimes, &QAction::toggled, this, &TrafficLogMenu::setShowTimes,
            Qt::QueuedConnection);
    connect(menu->addAction(kClearText), &QAction::triggered, this, [this] { clear_(); });
    return menu;
}

// Not exec(): a nested event loop of the menu's own is not needed, and the window's
// handlers run from the one loop as they do for its buttons.
void TrafficLogMenu::popUp(const QPoint& position) {
    QMenu* menu = create(position);
    // popup() returns while the menu is still open, so no code here could delete it; it deletes
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A scroll area reports the click in its viewport's coordinates, so the viewport maps it to
    // the screen.
    menu->popup(panel_.viewport()->mapToGlobal(position));
}

void TrafficLogMenu::replaceFileChooser(ChooseFile chooseFile) {
    chooseFile_ = std::move(chooseFile);
}

void TrafficLogMenu::saveLog() {
    const QString path = chooseFile_();
    if (path.isEmpty()) {
        return;
    }
    if (const QString failure = saveTrafficLog(view_.log(), path); !failure.isEmpty()) {
        presenter_.show(failure);
    }
}

void TrafficLogMenu::replaceConfirmation(Confirm confirm) {
    confirm_ = std::move(confirm);
}

void TrafficLogMenu::setShowTimes(bool show) {
    if (show == view_.showsTimes()) {
        return;
    }
    // The question is asked only when typed text would be lost. After a "no" the next menu takes
    // its tick from the view, which has not changed.
    if (view_.holdsTypedText() &&
        !confirm_(QStringLiteral("O registro será mostrado de novo %1 os horários, a partir do "
                                 "que ele guarda: o texto digitado no painel não faz parte "
                                 "dele e será apagado. Continuar?")
                      .arg(show ? QStringLiteral("com") : QStringLiteral("sem")))) {
        return;
    }
    view_.setShowTimes(show);
}

bool TrafficLogMenu::confirmInBox(const QString& question) const {
    // "No" is the default button, so a hasty Enter keeps the typed text.
    return QMessageBox::question(panel_.window(), QStringLiteral("Mostrar horários"), question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString TrafficLogMenu::chooseFileInDialog() const {
    // At 14:03:07 on 4 March 2025 this suggests registro-2025-03-04-140307.txt; the time has no
    // colons, which Windows refuses in file names.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("registro-%1.txt")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"))));
    // Cancelling gives an empty path, on which saveLog() writes nothing and shows no message.
    return QFileDialog::getSaveFileName(
        panel_.window(), QStringLiteral("Salvar registro"), suggested,
        QStringLiteral("Arquivos de texto (*.txt);;Todos os arquivos (*)"));
}

}  // namespace relay::ui
