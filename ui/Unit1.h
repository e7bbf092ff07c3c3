#pragma once
// The operator window: one window, Form1, of class TForm1, holding every control of the
// panel, the port component VaComm1 and the command exchange over it.
//
// The window only wires controls to the link and the port. Each click handler is named
// after its control and event (bt_openClick, bt_L3Click, ...). Relay commands are
// composed when their button is clicked and handed to the exchange's run(), with what to do
// with the reply: a click during a wait for the board is carried out after that wait, in the
// order clicked. The exchange's own receive-event and timer-tick handlers (VaComm1RxChar,
// Timer1Timer) frame the replies; the window does not see them.
//
// Errors: every handler runs guarded by the error presenter, and the exchange's failed
// commands go to the same presenter, so each failure is shown once and the window stays
// up. Closing the window shuts the exchange down: a command waiting for its reply ends,
// what was queued is dropped, and nothing more is sent; a network port's opening in
// progress ends too, without a message.
//
// The state labels show what "Estado" read; after a switching command, until "Estado" reads
// the relay again, they show it as not confirmed (ui/relay_state_marks.h).
//
// The routines that several handlers share (LigaRele, DesligaRele) are free functions of
// this module that reach the window through Form1, which whoever creates the window sets
// (the program's start-up, or a test).

#include <QByteArray>
#include <QWidget>
#include <memory>

#include "link/command_set.h"
#include "port/system_reply_timer.h"
#include "port/va_comm.h"
#include "ui/error_presenter.h"
#include "ui/port_number_box.h"
#include "ui/relay_state_marks.h"

class QAbstractButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace relay::link {
class Exchange;
}

namespace relay::ui {

class TrafficLogMenu;
class TrafficLogView;
struct PortBoxes;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 800;
    static constexpr int kClientHeight = 480;

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The port settings group, " Configurações da Porta COM ".
    QGroupBox* GroupBox2 = nullptr;
    PortNumberBox* cb_com_portnum = nullptr;
    QComboBox* cb_com_baud = nullptr;
    QComboBox* cb_com_databit = nullptr;
    QComboBox* cb_com_stopbit = nullptr;
    QComboBox* cb_com_parity = nullptr;
    QComboBox* cb_com_flow = nullptr;
    QPushButton* bt_open = nullptr;
    QPushButton* bt_close = nullptr;

    // The traffic log.
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* bt_clear = nullptr;

    // The power-up state, " Estados dos Relés na Energização ".
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rb_UE = nullptr;
    QRadioButton* rb_TL = nullptr;
    QRadioButton* rb_TD = nullptr;
    QPushButton* bt_config = nullptr;

    // The relays, " Relés ".
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* edt_1 = nullptr;
    QLineEdit* edt_2 = nullptr;
    QLineEdit* edt_3 = nullptr;
    QLineEdit* edt_4 = nullptr;
    QLineEdit* edt_5 = nullptr;
    QLineEdit* edt_6 = nullptr;
    QLineEdit* edt_7 = nullptr;
    QPushButton* bt_L1 = nullptr;
    QPushButton* bt_L2 = nullptr;
    QPushButton* bt_L3 = nullptr;
    QPushButton* bt_L4 = nullptr;
    QPushButton* bt_L5 = nullptr;
    QPushButton* bt_L6 = nullptr;
    QPushButton* bt_L7 = nullptr;
    QLabel* status_RL1 = nullptr;
    QLabel* status_RL2 = nullptr;
    QLabel* status_RL3 = nullptr;
    QLabel* status_RL4 = nullptr;
    QLabel* status_RL5 = nullptr;
    QLabel* status_RL6 = nullptr;
    QLabel* status_RL7 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* bt_status = nullptr;
    // Children of the window, lying over GroupBox3 beside the "Liga" column.
    QPushButton* bt_D1 = nullptr;
    QPushButton* bt_D2 = nullptr;
    QPushButton* bt_D3 = nullptr;
    QPushButton* bt_D4 = nullptr;
    QPushButton* bt_D5 = nullptr;
    QPushButton* bt_D6 = nullptr;
    QPushButton* bt_D7 = nullptr;
    QPushButton* Button3 = nullptr;

    port::TVaComm VaComm1;
    port::SystemReplyTimer Timer1;

    // The controls of relay 1 to 7.
    QLineEdit* timingBox(int relay) const;
    QLabel* stateLabel(int relay) const;
    QPushButton* switchOnButton(int relay) const;
    QPushButton* switchOffButton(int relay) const;

    link::Exchange& exchange() const { return *exchange_; }
    ErrorPresenter& errorPresenter() { return presenter_; }
    TrafficLogView& trafficLog() const { return *trafficLog_; }
    TrafficLogMenu& trafficLogMenu() const { return *trafficLogMenu_; }

    // Hands one board command to the exchange: sent now, or after the command running.
    void runCommand(const QByteArray& command);
    // The same for a switching command of relay `code` (1 to 7, or 8 for all), whose state
    // labels then show the switching as not confirmed (ui/relay_state_marks.h).
    void runSwitch(int code, const QByteArray& command, Switching switching);

    // Handlers. They may throw link::Error; the wiring runs each one guarded.
    void bt_openClick();
    void bt_closeClick();
    void bt_clearClick();
    void bt_configClick();
    void bt_statusClick();
    void bt_L1Click();
    void bt_L2Click();
    void bt_L3Click();
    void bt_L4Click();
    void bt_L5Click();
    void bt_L6Click();
    void bt_L7Click();
    void Button2Click();
    void bt_D1Click();
    void bt_D2Click();
    void bt_D3Click();
    void bt_D4Click();
    void bt_D5Click();
    void bt_D6Click();
    void bt_D7Click();
    void Button3Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using Handler = void (TForm1::*)();

    // The stored layout (form_layout.cpp): every control, its place and initial state.
    void buildLayout();
    void buildPortGroup();
    void buildTrafficLog();
    void buildPowerUpGroup();
    void buildRelayGroup();
    void buildSwitchOffColumn();
    void setKeyboardOrder();
    PortBoxes portBoxes() const;

    void wireHandlers();
    void onClick(QAbstractButton* button, Handler handler);
    void VaComm1Lost();
    void showPortOpen(bool open);
    link::PowerUpMode chosenPowerUpMode() const;

    ErrorPresenter presenter_;
    std::unique_ptr<link::Exchange> exchange_;
    std::unique_ptr<TrafficLogView> trafficLog_;
    std::unique_ptr<TrafficLogMenu> trafficLogMenu_;
};

// The one main window of the process.
extern TForm1* Form1;

// Switch on (LigaRele) or off (DesligaRele) relay 1 to 7, or all relays with code 8
// (link::kAllRelays). Switching on a single relay sends the text of its timing box as it
// stands at the call.
void LigaRele(int code);
void DesligaRele(int code);

}  // namespace relay::ui
