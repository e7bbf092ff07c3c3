#pragma once
// The log panel's context menu: the panel's own edit entries as Qt draws them (in
// Portuguese once Qt's translations are loaded: "Copiar", "Selecionar tudo", ...), then the
// log's: "Salvar registro..." (a file dialog, then the file of ui/traffic_log_file.h),
// "Mostrar horários" (a check entry: the panel shows each line's times) and "Limpar" (what
// the button of that name does).
//
// "Mostrar horários" draws the panel afresh from the log, which never held what the operator
// typed into the panel: when there is such text, the operator is asked first, and a "no"
// leaves the panel, the text and the times as they were.
//
// The menu opens as a popup and the handlers run from the event loop, as the window's
// buttons do; the entries that may open a dialog run once the menu's own handling of the
// click has returned (see create()), so the menu is never deleted under its handler. A
// file that cannot be written is shown once through the error presenter. Tests replace
// the file dialog and the question with functions of their own, so none blocks on a modal
// dialog.

#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QPlainTextEdit;
class QPoint;

namespace relay::ui {

class ErrorPresenter;
class TrafficLogView;

class TrafficLogMenu : public QObject {
    Q_OBJECT

public:
    // The path to save to; empty when the operator gives none.
    using ChooseFile = std::function<QString()>;
    // Whether the operator goes on, asked `question`.
    using Confirm = std::function<bool(const QString& question)>;

    static const QString kSaveText;
    static const QString kShowTimesText;
    static const QString kClearText;

    TrafficLogMenu(QPlainTextEdit& panel, TrafficLogView& view, const ErrorPresenter& presenter,
                   std::function<void()> clear, QObject* parent = nullptr);

    // The menu for a click at `position` (panel coordinates); the caller owns it.
    QMenu* create(const QPoint& position);
    void replaceFileChooser(ChooseFile chooseFile);
    void replaceConfirmation(Confirm confirm);

    // The entries' handlers.
    void saveLog();
    void setShowTimes(bool show);

private:
    void popUp(const QPoint& position);
    QString chooseFileInDialog() const;
    bool confirmInBox(const QString& question) const;

    QPlainTextEdit& panel_;
    TrafficLogView& view_;
    const ErrorPresenter& presenter_;
    std::function<void()> clear_;
    ChooseFile chooseFile_;
    Confirm confirm_;
};

}  // namespace relay::ui
