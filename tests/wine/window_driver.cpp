// The operator window driven by line commands, for tests that run the Windows build under
// wine and cannot reach into its process. The window is made as the window tests make it
// (support/test_window.h: the error messages it would show in a box are caught in a list),
// shown, and driven from stdin, one command a line; each command is answered on stdout with
// one line, "ok" or "ok JSON" (a JSON value on the same line) or "error TEXT", flushed at
// once. Controls are named by their objectName (ui/Unit1.h).
//
//   choose BOX TEXT     picks the entry TEXT of a combo box, or types TEXT when none matches
//   type EDIT TEXT      sets the text of a line edit (TEXT may be empty)
//   click BUTTON        clicks a button; answered once the exchange has nothing left to run,
//                       so after every command the click queued has its reply
//   check RADIO         checks a radio button
//   text NAME           the text of a label, button, line edit or combo box: a JSON string
//   enabled NAME        whether the control is enabled: true or false
//   messages [MS]       the messages caught since last asked, a JSON array of strings; with
//                       MS, first waits up to MS ms for at least one
//   log                 the traffic log as the operator sees it (Memo1), a JSON string
//   clipped             the captions that do not fit their controls in the window's font,
//                       a JSON array of strings (empty when every caption fits)
//   wait MS TEXT        waits up to MS ms, the window running, for a line of the log that
//                       holds TEXT (a board joined through relayd answers by events, after the
//                       click): true or false
//   quit                answers, then closes the window and ends the program (status 0)
//
// stdin is read on a thread of its own (under wine it is a Unix pipe, which Qt's Windows
// event dispatcher cannot watch) and each line is handed to the window's thread. The end of
// stdin ends the program as "quit" does.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "link/exchange.h"
#include "support/test_window.h"
#include "ui/application_setup.h"
#include "ui/traffic_log_view.h"

namespace {

using relay::ui::TForm1;

QByteArray jsonText(const QJsonValue& value) {
    // A lone value is wrapped in an array, the only way QJsonDocument writes it.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// A command's answer; what goes out after "ok " or "error ".
struct Answer {
    bool ok = true;
    QByteArray payload;

    static Answer value(const QJsonValue& v) { return {true, jsonText(v)}; }
    static Answer error(const QString& text) { return {false, text.toUtf8()}; }
};

void writeLine(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class WindowDriver {
public:
    WindowDriver()
        : made_(relay::testing::makeTestWindow(messages_)), window_(made_->window.get()) {
        window_->errorPresenter().replace([this](const QString& message) {
            messages_ << message;
            if (messageWait_ != nullptr) {
                messageWait_->quit();
            }
        });
        window_->show();
    }
    ~WindowDriver() { relay::testing::closeTestWindow(made_); }

    // Carries out one command line and answers it.
    void run(const QString& line) {
        const Answer answer = carryOut(line);
        writeLine((answer.ok ? QByteArray("ok") : QByteArray("error")) +
                  (answer.payload.isEmpty() ? QByteArray() : ' ' + answer.payload));
    }

private:
    Answer carryOut(const QString& line) {
        const QString verb = line.section(u' ', 0, 0);
        const QString name = line.section(u' ', 1, 1);
        const QString rest = line.section(u' ', 2);
        if (verb == u"quit") {
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return {};
        }
        if (verb == u"messages") {
            return takeMessages(name.isEmpty() ? 0 : name.toInt());
        }
        if (verb == u"wait") {
            return waitForLog(name.toInt(), rest);
        }
        if (verb == u"log") {
            window_->trafficLog().flush();
            return Answer::value(window_->logPanel()->toPlainText());
        }
        if (verb == u"clipped") {
            return Answer::value(QJsonArray::fromStringList(clippedCaptions()));
        }
        QWidget* control = name.isEmpty() ? nullptr : window_->findChild<QWidget*>(name);
        if (control == nullptr) {
            return Answer::error(QStringLiteral("no control named \"%1\"").arg(name));
        }
        if (verb == u"enabled") {
            return Answer::value(control->isEnabled());
        }
        if (verb == u"text") {
            return textOf(control);
        }
        if (verb == u"choose") {
            return choose(control, rest);
        }
        if (verb == u"type") {
            return type(control, rest);
        }
        if (verb == u"click" || verb == u"check") {
            return click(control);
        }
        return Answer::error(QStringLiteral("unknown command \"%1\"").arg(verb));
    }

    // As the window tests measure them: a label's or radio button's text within its size, a
    // button's within its margins, a group's title and every entry of a box within it.
    QStringList clippedCaptions() const {
        QStringList clipped;
        for (const QLabel* label : window_->findChildren<QLabel*>()) {
            if (label->sizeHint().width() > label->width() ||
                label->sizeHint().height() > label->height()) {
                clipped << label->text();
            }
        }
        for (const QRadioButton* radio : window_->findChildren<QRadioButton*>()) {
            if (radio->sizeHint().width() > radio->width()) {
                clipped << radio->text();
            }
        }
        for (const QPushButton* button : window_->findChildren<QPushButton*>()) {
            const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin);
            if (button->fontMetrics().horizontalAdvance(button->text()) + margins >
                button->width()) {
                clipped << button->text();
            }
        }
        for (const QGroupBox* group : window_->findChildren<QGroupBox*>()) {
            if (group->fontMetrics().horizontalAdvance(group->title()) >= group->width()) {
                clipped << group->title();
            }
        }
        for (const QComboBox* box : window_->findChildren<QComboBox*>()) {
            for (int i = 0; i < box->count(); ++i) {
                if (box->fontMetrics().horizontalAdvance(box->itemText(i)) >
                    box->lineEdit()->width()) {
                    clipped << box->itemText(i);
                }
            }
        }
        return clipped;
    }

    Answer takeMessages(int waitMs) {
        if (messages_.isEmpty() && waitMs > 0) {
            QEventLoop loop;
            messageWait_ = &loop;
            QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
            loop.exec();
            messageWait_ = nullptr;
        }
        const QStringList taken = std::exchange(messages_, {});
        return Answer::value(QJsonArray::fromStringList(taken));
    }

    Answer waitForLog(int waitMs, const QString& text) {
        const QDeadlineTimer deadline(waitMs);
        const auto holds = [&] {
            window_->trafficLog().flush();
            return window_->logPanel()->toPlainText().contains(text);
        };
        while (!holds() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        return Answer::value(holds());
    }

    static Answer textOf(QWidget* control) {
        if (auto* label = qobject_cast<QLabel*>(control)) {
            return Answer::value(label->text());
        }
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            return Answer::value(button->text());
        }
        if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            return Answer::value(edit->text());
        }
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            return Answer::value(box->currentText());
        }
        return Answer::error(QStringLiteral("\"%1\" shows no text").arg(control->objectName()));
    }

    static Answer choose(QWidget* control, const QString& text) {
        auto* box = qobject_cast<QComboBox*>(control);
        if (box == nullptr) {
            return Answer::error(
                QStringLiteral("\"%1\" is no combo box").arg(control->objectName()));
        }
        const int entry = box->findText(text);
        if (entry >= 0) {
            box->setCurrentIndex(entry);
        } else {
            box->setEditText(text);
        }
        return {};
    }

    static Answer type(QWidget* control, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (edit == nullptr) {
            return Answer::error(
                QStringLiteral("\"%1\" is no line edit").arg(control->objectName()));
        }
        edit->setText(text);
        return {};
    }

    Answer click(QWidget* control) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (button == nullptr) {
            return Answer::error(QStringLiteral("\"%1\" is no button").arg(control->objectName()));
        }
        button->click();
        const relay::link::Exchange& exchange = window_->exchange();
        while (!exchange.idle() && !exchange.isShutDown()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return {};
    }

    QStringList messages_;
    std::unique_ptr<relay::testing::TestWindow> made_;
    TForm1* window_;
    QEventLoop* messageWait_ = nullptr;
};

// Reads stdin on its own thread and hands each line to the driver on the window's thread.
// Once the reader is gone nothing more is handed over; the thread is left blocked in its
// read, holding only the shared flag, and ends with the process.
class StdinReader {
public:
    explicit StdinReader(WindowDriver& driver) : shared_(std::make_shared<Shared>()) {
        std::thread([shared = shared_, &driver, context = &context_] {
            readLines(*shared, driver, context);
        }).detach();
    }
    ~StdinReader() {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopped = true;
    }

private:
    struct Shared {
        std::mutex mutex;
        bool stopped = false;
    };

    // Posts to `context`, a QObject of the window's thread: what is still queued when the
    // reader goes is dropped with it.
    static void readLines(Shared& shared, WindowDriver& driver, QObject* context) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            const QString command = QString::fromStdString(line);
            const std::lock_guard lock(shared.mutex);
            if (shared.stopped) {
                return;
            }
            QMetaObject::invokeMethod(
                context, [&driver, command] { driver.run(command); }, Qt::QueuedConnection);
        }
        const std::lock_guard lock(shared.mutex);
        if (!shared.stopped) {
            QMetaObject::invokeMethod(context, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

    QObject context_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    relay::ui::setUpApplication(application);
    WindowDriver driver;
    StdinReader reader(driver);
    return application.exec();
}
