/*
 * Builds the real window over an in-process line or a pseudo-terminal, drives it with mouse clicks
 * and runs the event loop until their commands are over. setUpWindow() fills only the chosen
 * board's members, so a null clock_ later means the pseudo-terminal. Callbacks hooked up there
 * append to messages_ and log_ as the window works, and the checks on sent commands read those
 * lists.
 */
#include "support/window_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include "link/exchange.h"

using namespace std::chrono_literals;

namespace relay::testing {

void WindowFixture::setUpWindow(Board board, Shown shown,
                                const std::function<void(ui::TForm1&)>& beforeShow) {
    port_ = std::make_unique<ui::TVaComm>();
    if (board == Board::Fake) {
        clock_ = std::make_unique<FakeClock>();
        line_ = std::make_unique<FakeLine>(*clock_);
        window_ = std::make_unique<ui::TForm1>(*port_, *line_, *clock_);
    } else {
        board_ = std::make_unique<pty::PtyBoard>();
        qputenv("RELAY_PANEL_COM7", board_->slavePath().toLocal8Bit());
        timer_ = std::make_unique<port::SystemReplyTimer>();
        window_ = std::make_unique<ui::TForm1>(*port_, *timer_);
    }
    // Not an owner: settle() reaches the exchange through this pointer, so it is cleared before
    // window_ goes.
    ui::Form1 = window_.get();
    messages_.clear();
    log_.clear();
    openEnabledAtMessage_ = false;
    window_->errorPresenter().replace([this](const QString& message) {
        messages_ << message;
        // Read inside the callback because the button may change once the message is handled; a
        // later message overwrites the value.
        openEnabledAtMessage_ = window_->openButton()->isEnabled();
    });
    connect(&window_->exchange(), &link::Exchange::lineLogged, this,
            [this](const QByteArray& line) { log_ << line; });
    if (beforeShow) {
        beforeShow(*window_);
    }
    window_->show();
    if (shown == Shown::Active) {
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    } else {
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }
}

// A name that matches no test function simply yields Fake, and that test then finds board_ null.
WindowFixture::Board WindowFixture::ptyFor(std::initializer_list<const char*> testFunctions) {
    for (const char* name : testFunctions) {
        if (qstrcmp(QTest::currentTestFunction(), name) == 0) {
            return Board::Pty;
        }
    }
    return Board::Fake;
}

void WindowFixture::tearDownWindow() {
    // The window goes before what it was built over, and line_ before its clock_. Resetting the
    // other mode's null members does nothing, so one order serves both.
    ui::Form1 = nullptr;
    window_.reset();
    timer_.reset();
    port_.reset();
    board_.reset();
    line_.reset();
    clock_.reset();
    qunsetenv("RELAY_PANEL_COM7");
}

void WindowFixture::openPort() {
    click(window_->openButton());
    QVERIFY2(window_->port().Active(), qPrintable(messages_.join(u'\n')));
}

// A click's commands are over once the exchange has nothing left to run: the test sees the
// window as an operator does after the board has answered.
void WindowFixture::click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
}

void WindowFixture::settle() {
    if (clock_ != nullptr) {
        clock_->settle();
        return;
    }
    // Tested before each wait, so an exchange already idle never blocks on an event that may not
    // come.
    while (ui::Form1 != nullptr && !ui::Form1->exchange().idle() &&
           !ui::Form1->exchange().isShutDown()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void WindowFixture::clickAlone(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// With one command logged, sentNothingMore(1) holds until a second appears. It holds for an empty
// log too, so it does not show that the first went out.
bool WindowFixture::sentNothingMore(qsizetype commands) const {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return commandsLogged().size() <= commands;
}

bool WindowFixture::sentNothing() const {
    return sentNothingMore(0) && messages_.isEmpty();
}

QList<QByteArray> WindowFixture::commandsLogged() const {
    QList<QByteArray> commands;
    for (const QByteArray& line : log_) {
        if (line.startsWith(link::Exchange::kSentPrefix)) {
            // Drops a four-byte prefix: "[>] 2;1;\r" becomes "2;1;\r".
            commands << line.mid(4);
        }
    }
    return commands;
}

QList<QByteArray> WindowFixture::commandsHeardBeforeASentinel() const {
    static const QByteArray sentinel = "sentinel\r";
    const auto sentinelsIn = [](const QList<QByteArray>& commands) {
        return commands.count(sentinel);
    };
    // Counted rather than looked for: sentinels of earlier calls stay in the board's list, so only
    // a higher count shows that this one arrived.
    const qsizetype before = sentinelsIn(board_->commands());
    const int line =
        ::open(QFile::encodeName(board_->slavePath()).constData(), O_WRONLY | O_NOCTTY);
    const bool written = line >= 0 && ::write(line, sentinel.constData(),
                                              size_t(sentinel.size())) == ssize_t(sentinel.size());
    if (line >= 0) {
        ::close(line);
    }
    const QDeadlineTimer deadline(10s);
    QList<QByteArray> heard = board_->commands();
    while (written && sentinelsIn(heard) == before && !deadline.hasExpired()) {
        board_->waitForCommands(heard.size() + 1, 1s);
        heard = board_->commands();
    }
    if (sentinelsIn(heard) == before) {
        // Returned after a failed open, a short write or the deadline; it matches no real command,
        // so the caller's comparison fails and shows why.
        return {"no sentinel heard"};
    }
    heard.removeAll(sentinel);
    return heard;
}

}  // namespace relay::testing
