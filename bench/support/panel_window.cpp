/*
 * Drives the operator window with Qt's simulated mouse events and keeps the caller inside the
 * event loop until the commands a click queued have ended. The click helpers reach the exchange
 * through the global ui::Form1, so a PanelWindow must exist while they are used for the wait to
 * take effect.
 */
#include "support/panel_window.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "link/exchange.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

namespace relay::bench {

PanelWindow::PanelWindow()
    : timer_(ui::kReplyTimerLead), form_(std::make_unique<ui::TForm1>(port_, timer_)) {
    ui::Form1 = form_.get();
    form_->errorPresenter().replace([this](const QString& message) {
        ++errors_;
        std::fprintf(stderr, "panel: %s\n", qPrintable(message));
    });
}

PanelWindow::~PanelWindow() {
    // Cleared before the form is destroyed, so that nothing run by its destruction finds a
    // half-destroyed window through the global.
    ui::Form1 = nullptr;
    form_.reset();
}

bool PanelWindow::show(std::chrono::milliseconds limit) {
    form_->show();
    return QTest::qWaitForWindowExposed(form_.get(), int(limit.count()));
}

bool PanelWindow::openPort(const QString& device) {
    qputenv("RELAY_PANEL_COM7", device.toLocal8Bit());
    click(form_->openButton());
    return form_->port().Active();
}

namespace {

void runUntilTheExchangeIsIdle() {
    while (ui::Form1 != nullptr && !ui::Form1->exchange().idle()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace

void click(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    runUntilTheExchangeIsIdle();
}

void press(QAbstractButton* button) {
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
}

void release(QAbstractButton* button) {
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    runUntilTheExchangeIsIdle();
}

void runEventLoopFor(std::chrono::milliseconds period) {
    QEventLoop loop;
    // A precise timer, since Qt's default coarse one may be off by 5%, 2.5 ms on a 50 ms hold.
    QTimer::singleShot(period, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace relay::bench
