#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>
#include <QtTest>

#include "link/exchange.h"

namespace relay::testing {

void WindowFixture::setUpWindow(Shown shown, const std::function<void(ui::TForm1&)>& beforeShow) {
    board_ = std::make_unique<pty::PtyBoard>();
    qputenv("RELAY_PANEL_COM7", board_->slavePath().toLocal8Bit());
    window_ = std::make_unique<ui::TForm1>();
    ui::Form1 = window_.get();
    messages_.clear();
    log_.clear();
    openEnabledAtMessage_ = false;
    window_->errorPresenter().replace([this](const QString& message) {
        messages_ << message;
        openEnabledAtMessage_ = window_->bt_open->isEnabled();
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

void WindowFixture::tearDownWindow() {
    ui::Form1 = nullptr;
    window_.reset();
    board_.reset();
    qunsetenv("RELAY_PANEL_COM7");
}

void WindowFixture::openPort() {
    click(window_->bt_open);
    QVERIFY2(window_->VaComm1.Active(), qPrintable(messages_.join(u'\n')));
}

void WindowFixture::click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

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
            commands << line.mid(4);
        }
    }
    return commands;
}

}  // namespace relay::testing
