#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "link/error.h"
#include "link/exchange.h"
#include "link/serial_line.h"
#include "ui/port_boxes.h"
#include "ui/relay_rows.h"
#include "ui/relay_state_marks.h"
#include "ui/traffic_log_menu.h"
#include "ui/traffic_log_view.h"
#include "ui/window_relayd_seat.h"

namespace relay::ui {

TForm1* Form1 = nullptr;

QByteArray tx_command;
QByteArray rx_buffer;
bool rx_ready = false;

namespace {

using link::kRelayCount;

bool isSingleRelay(int code) {
    return code >= 1 && code <= kRelayCount;
}

}  // namespace

// Through relayd, the relays show as not confirmed from the moment the command is handed
// to relayd until a state relayd reads comes in (its read-back, or "Estado").
void LigaRele(int code) {
    const QString timing = isSingleRelay(code) ? Form1->timingBox(code)->text() : QString();
    if (Form1->throughRelayd()) {
        switchThroughRelayd(*Form1, code, true, timing);
        Form1->showSwitching(
            code, Switching{true, !isSingleRelay(code), QDateTime::currentMSecsSinceEpoch(),
                            timingOf(timing.trimmed())});
        return;
    }
    Switching switching{true, !isSingleRelay(code), 0, timingOf(timing)};
    Form1->runSwitch(code, link::switchOnCommand(code, timing), switching);
}

void DesligaRele(int code) {
    if (Form1->throughRelayd()) {
        switchThroughRelayd(*Form1, code, false);
        Form1->showSwitching(
            code, Switching{false, !isSingleRelay(code), QDateTime::currentMSecsSinceEpoch()});
        return;
    }
    Form1->runSwitch(code, link::switchOffCommand(code), Switching{false, !isSingleRelay(code)});
}

// The reply lands in rx_buffer, shared, not copied; the wait ends with the run, whichever
// way it ended.
QByteArray ExchangeCommand() {
    link::RunEnd ended;
    Form1->exchange().run(
        tx_command, [](const link::Transaction& transaction) { rx_buffer = transaction.reply; },
        [&ended](const link::RunEnd& end) {
            ended = end;
            rx_ready = true;
        });
    while (!rx_ready) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    rx_ready = false;
    QByteArray reply = std::exchange(rx_buffer, QByteArray());
    if (ended.shutDown) {
        throw link::ShutDown();
    }
    if (!ended.failure.isEmpty()) {
        throw link::Error(ended.failure);
    }
    return reply;
}

TForm1::TForm1(TVaCustomComm& port, link::ReplyTimer& timer, QWidget* parent)
    : TForm1(port, port, timer, parent) {}

TForm1::TForm1(TVaCustomComm& port, link::LineSource& line, link::ReplyTimer& timer,
               QWidget* parent)
    : QWidget(parent), VaComm1(port), Timer1(timer), presenter_(this) {
    buildLayout();
    // Connected before the exchange exists, so that when the adapter is pulled the buttons
    // already show the port closed by the time the exchange reports the failure.
    connect(&VaComm1, &TVaCustomComm::Lost, this, &TForm1::VaComm1Lost);
    connect(&VaComm1, &TVaCustomComm::OpenEnded, this, &TForm1::VaComm1OpenEnded);
    exchange_ = std::make_unique<link::Exchange>(line, Timer1);
    connect(&line, &link::LineSource::OnRxChar, this, &TForm1::VaComm1RxChar);
    connect(&Timer1, &link::ReplyTimer::fired, this, &TForm1::Timer1Timer);
    trafficLog_ = std::make_unique<TrafficLogView>(*Memo1);
    connect(exchange_.get(), &link::Exchange::lineLogged, trafficLog_.get(),
            &TrafficLogView::append);
    trafficLogMenu_ = std::make_unique<TrafficLogMenu>(*Memo1, *trafficLog_, presenter_, [this] {
        presenter_.guard([this] { bt_clearClick(); });
    });
    connect(exchange_.get(), &link::Exchange::commandFailed, this,
            [this](const QString& message) { presenter_.show(message); });
    wireRelaydSeat();
    wireHandlers();
    bt_close->setEnabled(false);
}

TForm1::~TForm1() = default;

QLineEdit* TForm1::timingBox(int relay) const {
    return this->*RelayRows::kTimingBoxes.at(relay - 1);
}
QLabel* TForm1::stateLabel(int relay) const {
    return this->*RelayRows::kStateLabels.at(relay - 1);
}
QPushButton* TForm1::switchOnButton(int relay) const {
    return this->*RelayRows::kSwitchOnButtons.at(relay - 1);
}
QPushButton* TForm1::switchOffButton(int relay) const {
    return this->*RelayRows::kSwitchOffButtons.at(relay - 1);
}

QRadioButton* TForm1::powerUpChoice(link::PowerUpMode mode) const {
    switch (mode) {
        case link::PowerUpMode::RestoreLast:
            return rb_UE;
        case link::PowerUpMode::AllOn:
            return rb_TL;
        case link::PowerUpMode::AllOff:
            return rb_TD;
    }
    return nullptr;
}

void TForm1::wireHandlers() {
    onClick(bt_open, &TForm1::bt_openClick);
    onClick(bt_close, &TForm1::bt_closeClick);
    onClick(bt_clear, &TForm1::bt_clearClick);
    onClick(bt_config, &TForm1::bt_configClick);
    onClick(bt_status, &TForm1::bt_statusClick);
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        onClick(switchOnButton(relay), RelayRows::kSwitchOnHandlers.at(relay - 1));
        onClick(switchOffButton(relay), RelayRows::kSwitchOffHandlers.at(relay - 1));
    }
    onClick(Button2, &TForm1::Button2Click);
    onClick(Button3, &TForm1::Button3Click);
}

// Every handler goes through here, so no error can reach the event loop.
void TForm1::onClick(QAbstractButton* button, Handler handler) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { presenter_.guard([this, handler] { (this->*handler)(); }); });
}

void TForm1::runCommand(const QByteArray& command) {
    exchange_->run(command);
}

// Once the command is out and its reply in, the relays it switched show as not confirmed
// until "Estado" reads them.
void TForm1::runSwitch(int code, const QByteArray& command, Switching switching) {
    exchange_->run(command, [this, code, switching](const link::Transaction& transaction) mutable {
        switching.sentAtMs = wallClockMsOf(transaction.sentNs);
        showSwitching(code, switching);
    });
}

void TForm1::showSwitching(int code, const Switching& switching) {
    for (int relay = 1; relay <= kRelayCount; ++relay) {
        if (relay == code || !isSingleRelay(code)) {
            showCommanded(*stateLabel(relay), switching);
        }
    }
}

// A network port's opening goes on while the window runs, and VaComm1OpenEnded says how it
// ended: a second click on "Abrir" meanwhile does nothing, and closing the window ends the
// opening without a word, so that no message holds up a window already closed. A local
// port's opening has ended when BeginOpen() returns.
void TForm1::bt_openClick() {
    if (VaComm1.Opening() || seat_->isOpening()) {
        return;
    }
    if (const auto address = port::boardAddress(cb_com_portnum->currentText())) {
        joinRelayd(*address);
        return;
    }
    applyPortBoxes(portBoxes(), VaComm1);
    VaComm1.BeginOpen();
}

void TForm1::VaComm1OpenEnded(const QString& failure) {
    if (failure.isEmpty()) {
        showPortOpen(true);
    } else if (!exchange_->isShutDown()) {
        presenter_.show(failure);
    }
}

void TForm1::bt_closeClick() {
    seat_->close();
    showRelayNames({});
    VaComm1.Close();
    showPortOpen(false);
}

// The port closed itself; the exchange reports the failure.
void TForm1::VaComm1Lost() {
    showPortOpen(false);
}

// A button that loses its enabled state while it holds the window's focus hands it down the
// keyboard order, which would put it in the log, where the next keys would edit the text.
// The focus goes to the button just enabled instead, so that Enter or Space undoes at once
// what the last one did.
void TForm1::showPortOpen(bool open) {
    QPushButton* enabled = open ? bt_close : bt_open;
    QPushButton* disabled = open ? bt_open : bt_close;
    enabled->setEnabled(true);
    if (focusWidget() == disabled) {
        enabled->setFocus(Qt::OtherFocusReason);
    }
    disabled->setEnabled(false);
}

void TForm1::bt_clearClick() {
    trafficLog_->clear();
}

link::PowerUpMode TForm1::chosenPowerUpMode() const {
    if (rb_UE->isChecked()) {
        return link::PowerUpMode::RestoreLast;
    }
    if (rb_TL->isChecked()) {
        return link::PowerUpMode::AllOn;
    }
    return link::PowerUpMode::AllOff;
}

void TForm1::bt_configClick() {
    if (throughRelayd()) {
        powerUpThroughRelayd(*this, chosenPowerUpMode());
        return;
    }
    runCommand(link::powerUpCommand(chosenPowerUpMode()));
}

// Seven queries, one full exchange after the other; each label shows its relay's state as
// soon as that reply is in. Queued as one run, so that a click during the query waits for
// all seven.
void TForm1::bt_statusClick() {
    if (throughRelayd()) {
        readThroughRelayd(*this);
        return;
    }
    const QList<QByteArray> queries = link::stateQueries();
    exchange_->run(queries, [this, queries](const link::Transaction& transaction) {
        QLabel& label = *stateLabel(int(queries.indexOf(transaction.command)) + 1);
        label.setText(link::stateCaption(link::relayIsOn(transaction.reply)));
        showRead(label, QDateTime::currentMSecsSinceEpoch());
    });
}

void TForm1::bt_L1Click() {
    LigaRele(1);
}
void TForm1::bt_L2Click() {
    LigaRele(2);
}
void TForm1::bt_L3Click() {
    LigaRele(3);
}
void TForm1::bt_L4Click() {
    LigaRele(4);
}
void TForm1::bt_L5Click() {
    LigaRele(5);
}
void TForm1::bt_L6Click() {
    LigaRele(6);
}
void TForm1::bt_L7Click() {
    LigaRele(7);
}
void TForm1::Button2Click() {
    LigaRele(link::kAllRelays);
}

void TForm1::bt_D1Click() {
    DesligaRele(1);
}
void TForm1::bt_D2Click() {
    DesligaRele(2);
}
void TForm1::bt_D3Click() {
    DesligaRele(3);
}
void TForm1::bt_D4Click() {
    DesligaRele(4);
}
void TForm1::bt_D5Click() {
    DesligaRele(5);
}
void TForm1::bt_D6Click() {
    DesligaRele(6);
}
void TForm1::bt_D7Click() {
    DesligaRele(7);
}
void TForm1::Button3Click() {
    DesligaRele(link::kAllRelays);
}

// The exchange has framed (or begun to frame) what these events brought by the time they
// come here; the window has nothing of its own to do with them.
void TForm1::VaComm1RxChar(int /*count*/) {}
void TForm1::Timer1Timer() {}

// Nothing is sent once the window closes: a command waiting for its reply ends, what was
// queued behind it is dropped, and a long command still going out is cut off with the port.
void TForm1::closeEvent(QCloseEvent* event) {
    exchange_->shutDown();
    seat_->close();
    VaComm1.Close();
    QWidget::closeEvent(event);
}

}  // namespace relay::ui
