#pragma once
// The operator window: one window, Form1, of class TForm1, holding every control of the
// panel and the command exchange over the port component VaComm1.
//
// The window takes its port and its timer from outside, as the exchange does: the program
// hands it the port component and the system's timer (port::TVaComm,
// port::SystemReplyTimer). "Abrir", "Fechar" and the port boxes act on that port, and the
// exchange talks over its line; a test may hand the exchange another line (a fake board)
// and a timer whose clock it sets, the port then staying out of the exchange's way.
//
// The window only wires controls to the link and the port. Each click handler is named
// after its control and event (bt_openClick, bt_L3Click, ...). Relay commands are
// composed when their button is clicked and handed to the exchange's run(), with what to do
// with the reply: a click during a wait for the board is carried out after that wait, in the
// order clicked. The exchange frames the replies in its own handlers of the line's receive
// event and the timer's tick; the window's handlers of the same events (VaComm1RxChar,
// Timer1Timer) run after those and add nothing.
//
// ExchangeCommand() is the one-command exchange of this module for code that must have a
// reply before it goes on: it sends tx_command through the same exchange, waits for the
// reply in a nested event loop, and returns it. No click handler uses it.
//
// Errors: every handler runs guarded by the error presenter, and the exchange's failed
// commands go to the same presenter, so each failure is shown once and the window stays
// up. Closing the window shuts the exchange down: a command waiting for its reply ends,
// what was queued is dropped, and nothing more is sent; a network port's opening in
// progress ends too, without a message.
//
// A board that relayd serves: "Número da Porta" may name one as "http://HOST:PORT/BOARD"
// (port/relayd_seat.h). "Abrir" then joins the board as relayd's seat "janela" instead of
// opening a port, without waiting: every button sends its command through relayd's API, in
// the board's queue with every other seat's; the traffic log shows the board's traffic as
// relayd logs it, every seat's, each command with its seat and every line with relayd's
// time; the state labels follow each state relayd reads, whoever asked. A relay that the
// board's file names has that name as the tooltip of its row's caption. Failures, and the
// loss of relayd, are shown once as a port's are; "Abrir" then joins again. The token comes
// from the file that RELAY_PANEL_TOKEN_FILE names, or, when relayd asks for one, from the
// operator, once a "Abrir" at most (setTokenAsker(); kept in memory only, and forgotten when
// relayd refuses it).
//
// The state labels show what "Estado" read; after a switching command, until "Estado" reads
// the relay again, they show it as not confirmed (ui/relay_state_marks.h). Joined to relayd,
// the same from the command handed to relayd until relayd reads the relay (the read-back
// that follows a switch, "Estado", another seat's reading).
//
// The routines that several handlers share (LigaRele, DesligaRele, ExchangeCommand) are
// free functions of this module that reach the window through Form1, which whoever creates
// the window sets (the program's start-up, or a test).

#include <QByteArray>
#include <QWidget>
#include <functional>
#include <memory>

#include "link/command_set.h"
#include "link/reply_timer.h"
#include "port/relayd_seat.h"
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

// The port component as this module knows it.
using TVaCustomComm = port::TVaCustomComm;
using TVaComm = port::TVaComm;

// The state of ExchangeCommand(), for the whole process: the command it sends (kept after
// the exchange), the reply it took (empty again once handed back) and whether that reply is
// in (cleared again before ExchangeCommand() returns).
extern QByteArray tx_command;
extern QByteArray rx_buffer;
extern bool rx_ready;

class TrafficLogMenu;
class TrafficLogView;
struct PortBoxes;

class TForm1 : public QWidget {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 800;
    static constexpr int kClientHeight = 480;

    // "Abrir" and "Fechar" open and close `port`; the exchange talks over its line, the
    // replies framed on `timer`. Both outlive the window.
    TForm1(TVaCustomComm& port, link::ReplyTimer& timer, QWidget* parent = nullptr);
    // The same, with the exchange over `line` in place of the port's own.
    TForm1(TVaCustomComm& port, link::LineSource& line, link::ReplyTimer& timer,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls of relay 1 to 7.
    QLineEdit* timingBox(int relay) const;
    QLabel* stateLabel(int relay) const;
    QPushButton* switchOnButton(int relay) const;
    QPushButton* switchOffButton(int relay) const;

    // The other controls, named for what they do.
    QGroupBox* portGroup() const { return GroupBox2; }
    PortNumberBox* portNumberBox() const { return cb_com_portnum; }
    QComboBox* rateBox() const { return cb_com_baud; }
    QComboBox* dataBitsBox() const { return cb_com_databit; }
    QComboBox* stopBitsBox() const { return cb_com_stopbit; }
    QComboBox* parityBox() const { return cb_com_parity; }
    QComboBox* flowBox() const { return cb_com_flow; }
    QPushButton* openButton() const { return bt_open; }
    QPushButton* closeButton() const { return bt_close; }
    QPlainTextEdit* logPanel() const { return Memo1; }
    QPushButton* clearButton() const { return bt_clear; }
    QGroupBox* powerUpGroup() const { return GroupBox1; }
    QRadioButton* powerUpChoice(link::PowerUpMode mode) const;
    QPushButton* configureButton() const { return bt_config; }
    QGroupBox* relayGroup() const { return GroupBox3; }
    QPushButton* switchAllOnButton() const { return Button2; }
    QPushButton* switchAllOffButton() const { return Button3; }
    QPushButton* stateButton() const { return bt_status; }

    TVaCustomComm& port() const { return VaComm1; }

    link::Exchange& exchange() const { return *exchange_; }
    port::RelaydSeat& relaydSeat() const { return *seat_; }
    // Asks the operator for relayd's token (empty: none given); a Portuguese password box by
    // default.
    void setTokenAsker(std::function<QString()> asker) { tokenAsker_ = std::move(asker); }
    // Whether the commands go to relayd (a board of relayd joined) rather than the port.
    bool throughRelayd() const { return seat_->isOpen(); }
    // Sends an API command of the board joined (port/relayd_seat.h).
    void sendToRelayd(const QString& path, const QJsonObject& body = {});
    ErrorPresenter& errorPresenter() { return presenter_; }
    TrafficLogView& trafficLog() const { return *trafficLog_; }
    TrafficLogMenu& trafficLogMenu() const { return *trafficLogMenu_; }

    // Hands one board command to the exchange: sent now, or after the command running.
    void runCommand(const QByteArray& command);
    // The same for a switching command of relay `code` (1 to 7, or 8 for all), whose state
    // labels then show the switching as not confirmed (ui/relay_state_marks.h).
    void runSwitch(int code, const QByteArray& command, Switching switching);
    // The state labels of relay `code` (1 to 7, or 8 for all) show `switching` as not
    // confirmed.
    void showSwitching(int code, const Switching& switching);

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
    // The receive event of the exchange's line and the tick of its timer.
    void VaComm1RxChar(int count);
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend struct RelayRows;
    using Handler = void (TForm1::*)();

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

    TVaCustomComm& VaComm1;
    link::ReplyTimer& Timer1;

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
    void VaComm1OpenEnded(const QString& failure);
    void showPortOpen(bool open);
    link::PowerUpMode chosenPowerUpMode() const;
    void wireRelaydSeat();
    void joinRelayd(const port::RelaydBoardAddress& address);
    void relaydJoined(const port::RelaydRelays& relays);
    void showRelayNames(const port::RelaydRelays& relays);
    void relaydAsksForToken(bool hadToken);
    void relaydLost(const QString& message);
    void relaydLogged(const QByteArray& line, qint64 timeMs, double tookMs, const QString& seat);
    void relaydStateRead(int relay, bool on);

    ErrorPresenter presenter_;
    std::unique_ptr<link::Exchange> exchange_;
    std::unique_ptr<TrafficLogView> trafficLog_;
    std::unique_ptr<TrafficLogMenu> trafficLogMenu_;
    std::unique_ptr<port::RelaydSeat> seat_;
    std::function<QString()> tokenAsker_;
    QByteArray token_;
    bool tokenAsked_ = false;  // token_ came from asking the operator
    QUrl tokenServer_;         // the relayd an asked token was given for
};

// The one main window of the process.
extern TForm1* Form1;

// Switch on (LigaRele) or off (DesligaRele) relay 1 to 7, or all relays with code 8
// (link::kAllRelays). Switching on a single relay sends the text of its timing box as it
// stands at the call.
void LigaRele(int code);
void DesligaRele(int code);

// Sends tx_command through the window's exchange, after whatever runs or waits there, and
// returns its reply once it is in, running the event loop meanwhile. Throws link::Error when
// the command failed (nothing of a reply is returned then) and link::ShutDown when the window
// closed first.
QByteArray ExchangeCommand();

}  // namespace relay::ui
