// The operator window driven by mouse clicks on its real controls: start state and layout,
// the port settings and the open and close buttons, every relay command from click to log,
// the state query, the power-up command, the one-command exchange of the window's module,
// and the failures an operator meets (a bad rate, a closed port, a pulled adapter, clicks
// during a wait, closing half way). The commands run over a fake board at exact moments of
// a fake clock; what only the real port shows (opening, its settings, a closed or pulled
// port) runs over a board played on a pseudo-terminal that the window opens as "Com 7".

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "link/error.h"
#include "link/exchange.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/traffic_log_view.h"

using namespace std::chrono_literals;
using relay::port::Parity;
using relay::port::StopBits;
using relay::testing::FakeLine;
using relay::ui::Form1;
using relay::ui::TForm1;

namespace {

// These four bytes are logged as they stand, while the panel shows the closing carriage return as
// a backslash and an r, so one reply is compared in two spellings below.
const QByteArray kOk = "OK;\r";

// Builds an answer of a single piece. The exchange takes a reply as ended once 100 ms pass without
// a further byte, so a piece sent after 10 ms makes a command last 110 ms on the fake clock.
FakeLine::Answer replyAfter(std::chrono::milliseconds delay, const QByteArray& bytes) {
    return {{delay, bytes}};
}

// A state reply whose third byte tells the state, as the board's: "2;" then '1' or '0'.
QByteArray stateReply(bool on) {
    // The conditional yields a char, so one byte is appended: true gives "2;1;\r" and false gives
    // "2;0;\r".
    return QByteArray("2;") + (on ? '1' : '0') + ";\r";
}

// Takes the single byte at index 2, so "2;3;\r" gives 3. One digit is enough for relays 1 to 7; a
// byte that is no digit would give 0.
int relayOfQuery(const QByteArray& command) {
    return command.mid(2, 1).toInt();
}

// What the operator sees in the log panel, line by line.
QStringList panelLines() {
    // The log view shows lines some time after they are logged. Without the flush a comparison
    // could run before the last lines have reached the panel.
    Form1->trafficLog().flush();
    const QString text = Form1->logPanel()->toPlainText();
    // Splitting an empty text would give a list holding one empty string. Returning an empty list
    // instead keeps the size equal to the number of lines shown.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

}  // namespace

// Each test works on a window built by init() and torn down by cleanup(), which Qt Test calls
// around every test function and every data row, so no row inherits the state of the one before.
// The tests read what happened from the inherited members: the commands written to the line, the
// raw log lines in log_, the reports to the operator in messages_, and the moments on clock_.
class WindowTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsClosedWithEveryControlInItsInitialState();
    void controlsLieWhereTheyWereDrawn_data();
    void controlsLieWhereTheyWereDrawn();
    void noCaptionIsClipped();

    void openWithTheInitialChoicesThenClose();
    void settingsReachThePort_data();
    void settingsReachThePort();
    void boxWithoutAMatchingEntryLeavesItsSettingAlone();
    void badRateIsRefusedAndThePortStaysClosed_data();
    void badRateIsRefusedAndThePortStaysClosed();

    void eachSwitchButtonSendsItsCommand_data();
    void eachSwitchButtonSendsItsCommand();
    void stateQuerySetsEachLabelAsItsReplyComesIn();
    void stateQueryOfASilentBoardReadsAllOff();
    void configureSendsThePowerUpChoice_data();
    void configureSendsThePowerUpChoice();
    void clearEmptiesTheLog();

    void commandWithThePortClosedIsReportedAndNothingHangs();
    void pulledAdapterIsReportedOnceAndTheButtonsFollow_data();
    void pulledAdapterIsReportedOnceAndTheButtonsFollow();
    void clicksDuringAWaitAreCarriedOutAfterItInOrder();
    void closingDuringTheStateQuerySendsNothingMore();

    void exchangeCommandSendsTxCommandAndReturnsItsReply();
    void exchangeCommandWaitsBehindAClickAndKeepsItsOwnReply();
    void exchangeCommandThrowsWhatEndedItsCommand_data();
    void exchangeCommandThrowsWhatEndedItsCommand();
};

// The application as the program sets it up: its style and painting choices included.
void WindowTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
}

// The tests that need the real port are listed by name as plain strings, so the compiler does not
// notice when one is renamed: its entry here must be renamed with it. For the other tests board_
// may be null, which is why it is checked before use.
void WindowTest::init() {
    setUpWindow(ptyFor({"openWithTheInitialChoicesThenClose", "settingsReachThePort",
                        "boxWithoutAMatchingEntryLeavesItsSettingAlone",
                        "badRateIsRefusedAndThePortStaysClosed",
                        "commandWithThePortClosedIsReportedAndNothingHangs",
                        "pulledAdapterIsReportedOnceAndTheButtonsFollow"}));
    if (board_ != nullptr) {
        // One row of settingsReachThePort picks the empty last entry, which stands for port number
        // 26, so the played board's path is given for that number too.
        qputenv("RELAY_PANEL_COM26", board_->slavePath().toLocal8Bit());
    }
}

void WindowTest::cleanup() {
    tearDownWindow();
    // The environment belongs to the whole process, so a variable left behind would hand the next
    // test the path of a board that is gone. Unsetting it when init() did not set it does no harm.
    qunsetenv("RELAY_PANEL_COM26");
}

// Checks the window before anything is clicked. Many later tests lean on these values: the timing
// "0" appears in the expected commands, and "Com 7" with 9600, 8, 1 and no parity is what an
// untouched window opens with.
void WindowTest::startsClosedWithEveryControlInItsInitialState() {
    TForm1& w = *window_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Velmoro, Relés Inteligentes, Versão 1.0.0.0"));
    QCOMPARE(w.size(), QSize(800, 480));
    // Equal least and greatest sizes mean the operator cannot resize the window, which the fixed
    // positions of the controls rely on.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!w.windowIcon().isNull());
    // QFontInfo tells the size of the font really in use, where the font's own pixelSize() would
    // only tell what was asked for.
    QCOMPARE(QFontInfo(w.font()).pixelSize(), 11);

    QVERIFY(!w.port().Active());
    QVERIFY(w.openButton()->isEnabled());
    QVERIFY(!w.closeButton()->isEnabled());
    QVERIFY(!w.exchange().timer().active());

    // The tests expect the port number to be the entry's index plus one: index 6, "Com 7", gives
    // 7; index 25, the empty entry, gives 26; and a text that matches no entry, index -1, gives 0.
    // Adding or moving an entry therefore changes which port is opened.
    QCOMPARE(w.portNumberBox()->count(), 26);
    QCOMPARE(w.portNumberBox()->itemText(0), QStringLiteral("Com 1"));
    QCOMPARE(w.portNumberBox()->itemText(24), QStringLiteral("Com 25"));
    QCOMPARE(w.portNumberBox()->itemText(25), QString());
    QCOMPARE(w.portNumberBox()->currentText(), QStringLiteral("Com 7"));
    QCOMPARE(w.rateBox()->currentText(), QStringLiteral("9600"));
    QCOMPARE(w.rateBox()->count(), 8);
    QCOMPARE(w.rateBox()->itemText(7), QStringLiteral("115200"));
    QCOMPARE(w.dataBitsBox()->currentText(), QStringLiteral("8"));
    QCOMPARE(w.stopBitsBox()->currentText(), QStringLiteral("1"));
    QCOMPARE(w.stopBitsBox()->itemText(1), QStringLiteral("1,5"));
    QCOMPARE(w.parityBox()->currentText(), QStringLiteral("Nenhuma"));
    QCOMPARE(w.parityBox()->count(), 5);
    QCOMPARE(w.flowBox()->currentText(), QStringLiteral("Nenhum"));
    QVERIFY(!w.flowBox()->isEnabled());
    for (QComboBox* box : w.portGroup()->findChildren<QComboBox*>()) {
        // The tests below type texts that are no entries through setEditText(), which has an
        // effect only on an editable box.
        QVERIFY(box->isEditable());
    }

    QVERIFY(w.powerUpChoice(relay::link::PowerUpMode::RestoreLast)->isChecked());
    QVERIFY(!w.powerUpChoice(relay::link::PowerUpMode::AllOn)->isChecked() &&
            !w.powerUpChoice(relay::link::PowerUpMode::AllOff)->isChecked());
    for (int relay = 1; relay <= 7; ++relay) {
        QCOMPARE(w.timingBox(relay)->text(), QStringLiteral("0"));
        QCOMPARE(w.stateLabel(relay)->text(), QStringLiteral("Desligado"));
    }
    QVERIFY(w.logPanel()->toPlainText().isEmpty());
    QVERIFY(!w.logPanel()->isReadOnly());
    QCOMPARE(w.logPanel()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QCOMPARE(w.logPanel()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Zero is Qt's value for no limit: the widget itself must not drop lines, because the log view
    // does the cutting and puts the marker in their place. A limit set here would remove blocks
    // behind its back.
    QCOMPARE(w.logPanel()->maximumBlockCount(), 0);
}

// Each row's name is the object name of a control, and its position is relative to the parent
// named beside it. Renaming a control or moving it to another parent needs a change here as well.
void WindowTest::controlsLieWhereTheyWereDrawn_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    const auto row = [](const char* name, const char* parent, QRect geometry,
                        const QString& caption) {
        QTest::newRow(name) << QString::fromLatin1(parent) << geometry << caption;
    };
    row("GroupBox2", "Form1", {10, 8, 463, 129}, " Configurações da Porta COM ");
    // Boxes and the log panel carry an empty caption because the test has no caption check for
    // those types; for them it compares parent, position and size.
    row("cb_com_portnum", "GroupBox2", {98, 22, 79, 21}, "");
    row("cb_com_baud", "GroupBox2", {98, 54, 79, 21}, "");
    row("cb_com_databit", "GroupBox2", {98, 86, 79, 21}, "");
    row("cb_com_stopbit", "GroupBox2", {282, 22, 79, 21}, "");
    row("cb_com_parity", "GroupBox2", {282, 54, 79, 21}, "");
    row("cb_com_flow", "GroupBox2", {282, 86, 79, 21}, "");
    row("bt_open", "GroupBox2", {384, 40, 59, 25}, "Abrir");
    row("bt_close", "GroupBox2", {384, 72, 59, 25}, "Fechar");
    row("Memo1", "Form1", {488, 16, 300, 409}, "");
    row("bt_clear", "Form1", {597, 440, 75, 25}, "Limpar");
    row("GroupBox1", "Form1", {8, 144, 465, 65}, " Estados dos Relés na Energização ");
    row("rb_UE", "GroupBox1", {8, 24, 105, 25}, "Último Estado");
    row("rb_TL", "GroupBox1", {120, 24, 113, 25}, "Todos Ligados");
    row("rb_TD", "GroupBox1", {240, 24, 137, 25}, "Todos Desligados");
    // A child of the window although it is drawn inside GroupBox1: with that group at (8, 144),
    // the button lies at (368, 24) within it, level with the radio buttons.
    row("bt_config", "Form1", {376, 168, 75, 25}, "Configura");
    row("GroupBox3", "Form1", {8, 216, 465, 249}, " Relés ");
    row("edt_1", "GroupBox3", {112, 48, 89, 21}, "0");
    row("edt_7", "GroupBox3", {112, 192, 89, 21}, "0");
    // The relay rows are 24 pixels apart, so rows 1, 4 and 7 stand for the others: 48, then 48 + 3
    // * 24 = 120, then 48 + 6 * 24 = 192.
    row("bt_L1", "GroupBox3", {216, 48, 65, 21}, "Liga");
    row("bt_L4", "GroupBox3", {216, 120, 65, 21}, "Liga");
    row("bt_L7", "GroupBox3", {216, 192, 65, 21}, "Liga");
    row("status_RL1", "GroupBox3", {384, 52, 47, 13}, "Desligado");
    row("status_RL7", "GroupBox3", {384, 196, 47, 13}, "Desligado");
    row("Button2", "GroupBox3", {216, 216, 65, 21}, "Liga");
    row("bt_status", "GroupBox3", {374, 216, 65, 21}, "Estado");
    // The switch-off buttons are children of the window, not of GroupBox3 as the switch-on buttons
    // are. With the group at (8, 216), this one lies at (296, 48) within it, in line with bt_L1.
    // As siblings of the group they must be stacked above it to be seen and clicked.
    row("bt_D1", "Form1", {304, 264, 65, 21}, "Desliga");
    row("bt_D4", "Form1", {304, 336, 65, 21}, "Desliga");
    row("bt_D7", "Form1", {304, 408, 65, 21}, "Desliga");
    row("Button3", "Form1", {304, 432, 65, 21}, "Desliga");
    row("Label1", "GroupBox2", {10, 26, 80, 13}, "Número da Porta");
    row("Label6", "GroupBox2", {191, 90, 82, 13}, "Controle de Fluxo");
    row("Label8", "GroupBox3", {112, 24, 89, 13}, "Temporização (ms)");
    row("Label15", "GroupBox3", {39, 196, 31, 13}, "Relé 7");
    row("Label16", "GroupBox3", {16, 220, 77, 13}, "Todos os  Relés");
}

// Labels size themselves to their caption, so for them the drawn size is a least size.
void WindowTest::controlsLieWhereTheyWereDrawn() {
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    // The data tag doubles as the object name, so a row whose control does not exist fails at the
    // next line instead of being passed over.
    auto* control = window_->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    // pos() is relative to the parent, so the position below means something only once the parent
    // is known to be the right one.
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QCOMPARE(control->pos(), geometry.topLeft());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QVERIFY(label->width() >= geometry.width() && label->height() >= geometry.height());
        QCOMPARE(label->text(), caption);
        return;
    }
    QCOMPARE(control->size(), geometry.size());
    // QAbstractButton takes in both the push buttons and the radio buttons. A control that matches
    // none of these branches has had its size checked and is done.
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->text(), caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        QCOMPARE(group->title(), caption);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->text(), caption);
    }
}

// Measures the captions with the fonts and style in use at run time, so a longer caption, another
// font or another style that no longer fits its fixed space fails here, with the text in the
// message where one is given.
void WindowTest::noCaptionIsClipped() {
    for (QLabel* label : window_->findChildren<QLabel*>()) {
        QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(label->text()));
        QVERIFY2(label->sizeHint().height() <= label->height(), qPrintable(label->text()));
    }
    for (QRadioButton* radio : window_->findChildren<QRadioButton*>()) {
        QVERIFY2(radio->sizeHint().width() <= radio->width(), qPrintable(radio->text()));
    }
    for (QPushButton* button : window_->findChildren<QPushButton*>()) {
        // The text needs one style margin on each side. The button's size hint is not used, since
        // it may ask for more room than the caption needs to be readable.
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        QVERIFY2(
            button->fontMetrics().horizontalAdvance(button->text()) + margins <= button->width(),
            qPrintable(button->text()));
    }
    for (QGroupBox* group : window_->findChildren<QGroupBox*>()) {
        QVERIFY(group->fontMetrics().horizontalAdvance(group->title()) < group->width());
    }
    for (QComboBox* box : window_->findChildren<QComboBox*>()) {
        // Goes through all entries, not just the chosen one, and compares them with the line edit
        // inside the box, which is narrower than the box by its arrow and frame.
        for (int i = 0; i < box->count(); ++i) {
            QVERIFY2(
                box->fontMetrics().horizontalAdvance(box->itemText(i)) <= box->lineEdit()->width(),
                qPrintable(box->itemText(i)));
        }
    }
}

void WindowTest::openWithTheInitialChoicesThenClose() {
    openPort();
    const auto& settings = window_->port().Settings();
    QCOMPARE(window_->port().PortNum(), 7);
    // The chosen number is turned into a device path on opening; here number 7 must lead to the
    // pseudo-terminal that the board plays on.
    QCOMPARE(window_->port().Device(), board_->slavePath());
    QCOMPARE(settings.baudRate, 9600);
    QCOMPARE(settings.dataBits, 8);
    QCOMPARE(settings.stopBits, StopBits::One);
    QCOMPARE(settings.parity, Parity::None);
    QVERIFY(!window_->openButton()->isEnabled());
    QVERIFY(window_->closeButton()->isEnabled());

    click(window_->closeButton());
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
    QVERIFY(messages_.isEmpty());
}

// Each row names a box, the text to put into it and the one setting that should follow. Parity and
// stop bits are cast to int so that a single column can hold all the expected values.
void WindowTest::settingsReachThePort_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("expected");
    const auto row = [](const char* tag, const char* box, const QString& text, const char* setting,
                        int expected) { QTest::newRow(tag) << box << text << setting << expected; };
    row("typed rate", "cb_com_baud", "14400", "rate", 14400);
    // Blanks around the number are accepted, while a blank inside it is refused (see "blank
    // inside" among the bad rates).
    row("rate with blanks at the ends", "cb_com_baud", " 4800 ", "rate", 4800);
    // The empty text is found as the entry at index 25, so it chooses port 26 and does not count
    // as no choice.
    row("empty last port entry", "cb_com_portnum", "", "port", 26);
    row("Com 7", "cb_com_portnum", "Com 7", "port", 7);
    row("5 data bits", "cb_com_databit", "5", "data bits", 5);
    row("7 data bits", "cb_com_databit", "7", "data bits", 7);
    row("1,5 stop bits", "cb_com_stopbit", "1,5", "stop bits", int(StopBits::OneAndHalf));
    row("2 stop bits", "cb_com_stopbit", "2", "stop bits", int(StopBits::Two));
    row("Par", "cb_com_parity", "Par", "parity", int(Parity::Even));
    row("Marca", "cb_com_parity", "Marca", "parity", int(Parity::Mark));
    row("Nenhuma", "cb_com_parity", "Nenhuma", "parity", int(Parity::None));
    row("Ímpar", "cb_com_parity", "Ímpar", "parity", int(Parity::Odd));
    row("Espaço", "cb_com_parity", "Espaço", "parity", int(Parity::Space));
}

// The setting as the component holds it after "Abrir", whether or not the pseudo-terminal
// accepts it.
void WindowTest::settingsReachThePort() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, setting);
    QFETCH(int, expected);
    auto* combo = window_->findChild<QComboBox*>(box);
    // An exact, case-sensitive search. A text that is an entry is chosen by its index as from the
    // list; one that is not, such as " 4800 " with its blanks, gives -1 and is typed into the box
    // instead.
    const int entry = combo->findText(text);
    if (entry >= 0) {
        combo->setCurrentIndex(entry);
    } else {
        combo->setEditText(text);
    }
    click(window_->openButton());

    const auto& held = window_->port().Settings();
    // Gathers the held settings under the names the rows use, so that the one expected to change
    // and those expected to stay can be looked up the same way.
    const QMap<QString, int> reached = {
        {"rate", held.baudRate},      {"port", window_->port().PortNum()},
        {"data bits", held.dataBits}, {"stop bits", int(held.stopBits)},
        {"parity", int(held.parity)},
    };
    QCOMPARE(reached.value(setting), expected);
    // Each box sets its own parameter only: the rest keep the initial choices.
    const QMap<QString, int> initial = {
        {"rate", 9600},
        {"port", 7},
        {"data bits", 8},
        {"stop bits", int(StopBits::One)},
        {"parity", int(Parity::None)},
    };
    for (const QString& other : initial.keys()) {
        if (other != setting) {
            QCOMPARE(reached.value(other), initial.value(other));
        }
    }
    // Whether the port opened depends on the pseudo-terminal taking the setting, so the buttons
    // are compared with the port's actual state and not with a fixed answer.
    QCOMPARE(window_->openButton()->isEnabled(), !window_->port().Active());
    QCOMPARE(window_->closeButton()->isEnabled(), window_->port().Active());
}

// The port is first given values other than the initial 8, 1 and no parity. If a box with no
// matching entry fell back to a default, the default would show; the held 7, 2 and odd must
// remain.
void WindowTest::boxWithoutAMatchingEntryLeavesItsSettingAlone() {
    window_->port().SetDatabits(7);
    window_->port().SetStopbits(StopBits::Two);
    window_->port().SetParity(Parity::Odd);
    window_->dataBitsBox()->setEditText(QStringLiteral("9"));
    // Near misses on purpose: the entry is "1,5" with a comma, and the parity entry starts with a
    // capital, so neither text may match.
    window_->stopBitsBox()->setEditText(QStringLiteral("1.5"));
    window_->parityBox()->setEditText(QStringLiteral("nenhuma"));
    click(window_->openButton());
    QCOMPARE(window_->port().Settings().dataBits, 7);
    QCOMPARE(window_->port().Settings().stopBits, StopBits::Two);
    QCOMPARE(window_->port().Settings().parity, Parity::Odd);

    // A port text that is no entry: no port chosen, refused by the port with a message.
    click(window_->closeButton());
    // Opening with the settings above may or may not have led to a message. Clearing the list
    // makes the count below that of the refused port alone.
    messages_.clear();
    window_->portNumberBox()->setEditText(QStringLiteral("Com 99"));
    click(window_->openButton());
    QCOMPARE(window_->port().PortNum(), 0);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());

    // A device path is opened as it stands.
    messages_.clear();
    // The port still holds 7 data bits, 2 stop bits and odd parity, and boxes without a match
    // would leave them so. Choosing real entries puts back settings the pseudo-terminal can be
    // opened with.
    window_->stopBitsBox()->setCurrentIndex(window_->stopBitsBox()->findText("1"));
    window_->dataBitsBox()->setCurrentIndex(window_->dataBitsBox()->findText("8"));
    window_->parityBox()->setCurrentIndex(window_->parityBox()->findText("Nenhuma"));
    window_->portNumberBox()->setEditText(board_->slavePath());
    // With the path for number 7 gone, the board can be reached only through the path typed into
    // the box.
    qunsetenv("RELAY_PANEL_COM7");
    click(window_->openButton());
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    QCOMPARE(window_->port().Device(), board_->slavePath());
    QVERIFY(window_->port().Active());
}

// The first five rows are not an int at all, 99999999999 among them because it exceeds 2147483647.
// The last two are valid ints that must still be refused, as a rate has to be above zero.
void WindowTest::badRateIsRefusedAndThePortStaysClosed_data() {
    QTest::addColumn<QString>("rate");
    QTest::newRow("empty") << "";
    QTest::newRow("letters") << "abc";
    QTest::newRow("blank inside") << "96 00";
    QTest::newRow("decimal point") << "9600.5";
    QTest::newRow("beyond an int") << "99999999999";
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-9600";
}

void WindowTest::badRateIsRefusedAndThePortStaysClosed() {
    QFETCH(QString, rate);
    // A port other than the initial 7, so that the number 3 found at the end can only have come
    // from this attempt.
    window_->portNumberBox()->setCurrentIndex(window_->portNumberBox()->findText("Com 3"));
    window_->rateBox()->setEditText(rate);
    click(window_->openButton());

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(QStringLiteral("taxa de dados")),
             qPrintable(messages_.first()));
    // The message quotes the text exactly as typed; for the empty row that is a pair of quotation
    // marks with nothing between them.
    QVERIFY(messages_.first().contains(u'"' + rate + u'"'));
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
    // The port number was set before the rate was read.
    QCOMPARE(window_->port().PortNum(), 3);
    // The refused text must not reach the settings, so the rate held before is still there.
    QCOMPARE(window_->port().Settings().baudRate, 9600);
}

// A null timing leaves the boxes at their initial "0", which gives "3;1;L;0;\r" for relay 1.
// Switching off carries no timing field.
void WindowTest::eachSwitchButtonSendsItsCommand_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("timing");  // typed into every timing box first, if not null
    QTest::addColumn<QByteArray>("command");
    for (int relay = 1; relay <= 7; ++relay) {
        const QByteArray n = QByteArray::number(relay);
        QTest::addRow("Liga %d", relay)
            << QStringLiteral("bt_L%1").arg(relay) << QString() << "3;" + n + ";L;0;\r";
        QTest::addRow("Desliga %d", relay)
            << QStringLiteral("bt_D%1").arg(relay) << QString() << "3;" + n + ";D;\r";
    }
    QTest::newRow("Liga 2, 500 ms") << "bt_L2"
                                    << "500" << QByteArray("3;2;L;500;\r");
    // An empty string is not a null one: the boxes are really emptied, and the command keeps its
    // timing field with nothing in it. The row after it shows that the text is sent unchecked,
    // blanks and letters included.
    QTest::newRow("Liga 4, empty timing") << "bt_L4"
                                          << "" << QByteArray("3;4;L;;\r");
    QTest::newRow("Liga 5, letters and blanks") << "bt_L5"
                                                << " 1 s" << QByteArray("3;5;L; 1 s;\r");
    // Relay number 0 addresses all relays. These commands have no timing field, so the 750 typed
    // into every box must not turn up in them.
    QTest::newRow("Liga all, timings ignored") << "Button2"
                                               << "750" << QByteArray("3;0;L;\r");
    QTest::newRow("Desliga all") << "Button3"
                                 << "750" << QByteArray("3;0;D;\r");
}

void WindowTest::eachSwitchButtonSendsItsCommand() {
    QFETCH(QString, button);
    QFETCH(QString, timing);
    QFETCH(QByteArray, command);
    if (!timing.isNull()) {
        for (int relay = 1; relay <= 7; ++relay) {
            window_->timingBox(relay)->setText(timing);
        }
    }
    line_->answerWith([](const QByteArray&) { return replyAfter(10ms, kOk); });

    click(window_->findChild<QPushButton*>(button));

    QCOMPARE(line_->commands(), QList<QByteArray>{command});
    // The reply ended 100 ms after its last byte, and nothing happened after that.
    QCOMPARE(clock_->now() - line_->written().first().at, 110ms);
    // log_ holds the raw bytes, with the carriage return as a single byte; the panel's lines are
    // compared separately below in their readable form.
    QCOMPARE(log_, (QList<QByteArray>{"[>] " + command, "[<] " + kOk}));
    const QString shown = QString::fromLatin1(command.chopped(1)) + QStringLiteral("\\r");
    QCOMPARE(panelLines(), (QStringList{"[>] " + shown, "[<] OK;\\r"}));
    // Switching a relay does not touch its state label, even after an OK. The labels change
    // through the state query.
    for (int relay = 1; relay <= 7; ++relay) {
        QCOMPARE(window_->stateLabel(relay)->text(), QStringLiteral("Desligado"));
    }
    QVERIFY(messages_.isEmpty());
}

void WindowTest::stateQuerySetsEachLabelAsItsReplyComesIn() {
    for (int relay = 1; relay <= 7; ++relay) {
        // A text that is neither of the two states, so a label the query failed to set would stand
        // out.
        window_->stateLabel(relay)->setText(QStringLiteral("?"));
    }
    QString relay3WhenRelay4Was;
    line_->answerWith([&](const QByteArray& command) {
        // Read at the moment the fourth query is written. After the click all seven labels are
        // set, and it could no longer be seen that label 3 was set before query 4 went out.
        if (relayOfQuery(command) == 4) {
            relay3WhenRelay4Was = window_->stateLabel(3)->text();
        }
        return replyAfter(5ms, stateReply(relayOfQuery(command) == 3));
    });

    click(window_->stateButton());

    QList<QByteArray> queries;
    for (int relay = 1; relay <= 7; ++relay) {
        queries << "2;" + QByteArray::number(relay) + ";\r";
    }
    QCOMPARE(line_->commands(), queries);
    // One query after the other, each sent as the reply before it was framed.
    for (qsizetype i = 1; i < queries.size(); ++i) {
        // 5 ms until the reply comes and 100 ms of silence that end it.
        QCOMPARE(line_->written().at(i).at - line_->written().at(i - 1).at, 105ms);
    }
    QCOMPARE(relay3WhenRelay4Was, QStringLiteral("Ligado"));
    for (int relay = 1; relay <= 7; ++relay) {
        QCOMPARE(window_->stateLabel(relay)->text(),
                 relay == 3 ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
    }
    // Seven queries with one reply each. Relay 3's pair sits at index 2 * (3 - 1) = 4 for the
    // query and 5 for the reply.
    QCOMPARE(log_.size(), 14);
    QCOMPARE(log_.at(4), QByteArray("[>] 2;3;\r"));
    QCOMPARE(log_.at(5), "[<] " + stateReply(true));
}

// The labels start as "Ligado", so the "Desligado" at the end must have been written by the query:
// an empty reply counts as off, not as no news.
void WindowTest::stateQueryOfASilentBoardReadsAllOff() {
    for (int relay = 1; relay <= 7; ++relay) {
        window_->stateLabel(relay)->setText(QStringLiteral("Ligado"));
    }
    click(window_->stateButton());

    QCOMPARE(log_.size(), 14);
    for (int relay = 1; relay <= 7; ++relay) {
        QCOMPARE(log_.at(2 * (relay - 1)), "[>] 2;" + QByteArray::number(relay) + ";\r");
        // A reply without a single byte is still logged, as a bare prefix, which keeps log lines
        // in pairs.
        QCOMPARE(log_.at(2 * (relay - 1) + 1), QByteArray("[<] "));
        QCOMPARE(window_->stateLabel(relay)->text(), QStringLiteral("Desligado"));
    }
    for (qsizetype i = 1; i < 7; ++i) {
        // With no byte to wait for, the 100 ms run from the command itself, where an answered
        // query took 105 ms.
        QCOMPARE(line_->written().at(i).at - line_->written().at(i - 1).at, 100ms);
    }
    QCOMPARE(panelLines().size(), 14);
    QVERIFY(messages_.isEmpty());
}

// Only the last field differs from choice to choice: 1, 2 or 3 in the order of the radio buttons.
void WindowTest::configureSendsThePowerUpChoice_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QByteArray>("command");
    QTest::newRow("Último Estado") << "rb_UE" << QByteArray("1;1;1;\r");
    QTest::newRow("Todos Ligados") << "rb_TL" << QByteArray("1;1;2;\r");
    QTest::newRow("Todos Desligados") << "rb_TD" << QByteArray("1;1;3;\r");
}

void WindowTest::configureSendsThePowerUpChoice() {
    QFETCH(QString, radio);
    QFETCH(QByteArray, command);
    // Away from the initial choice first, so that the click itself must move the choice.
    click(radio == "rb_TD" ? window_->powerUpChoice(relay::link::PowerUpMode::AllOn)
                           : window_->powerUpChoice(relay::link::PowerUpMode::AllOff));
    click(window_->findChild<QRadioButton*>(radio));
    QVERIFY(window_->findChild<QRadioButton*>(radio)->isChecked());
    line_->answerWith([](const QByteArray&) { return replyAfter(5ms, kOk); });

    click(window_->configureButton());

    QCOMPARE(line_->commands(), QList<QByteArray>{command});
    QCOMPARE(log_, (QList<QByteArray>{"[>] " + command, "[<] " + kOk}));
}

// Clears at three moments: with nothing logged, with lines on the panel, and with a line logged
// but not yet shown.
void WindowTest::clearEmptiesTheLog() {
    click(window_->clearButton());
    QVERIFY(window_->logPanel()->toPlainText().isEmpty());

    line_->answerWith([](const QByteArray&) { return replyAfter(5ms, kOk); });
    click(window_->switchOffButton(1));
    click(window_->switchOffButton(2));
    // Two commands, each with its own reply line.
    QCOMPARE(panelLines().size(), 4);
    click(window_->clearButton());
    // An empty Qt document still has one block, so 1 is the least this count can be.
    QCOMPARE(window_->logPanel()->document()->blockCount(), 1);
    QVERIFY(window_->logPanel()->toPlainText().isEmpty());

    // Lines logged but not yet shown go as well.
    emit window_->exchange().lineLogged("[<] late");
    click(window_->clearButton());
    // Had the clear emptied just the panel, the waiting line would come up with this flush.
    window_->trafficLog().flush();
    QVERIFY(window_->logPanel()->toPlainText().isEmpty());

    // The log goes on after a clear.
    click(window_->switchOffButton(3));
    QCOMPARE(panelLines(), (QStringList{"[>] 3;3;D;\\r", "[<] OK;\\r"}));
}

// A command on a closed port must end in a report to the operator at once. Nothing is logged or
// sent, and the exchange must not be left waiting, or the clicks after it would queue up behind a
// command that cannot end.
void WindowTest::commandWithThePortClosedIsReportedAndNothingHangs() {
    QElapsedTimer clock;
    clock.start();
    click(window_->switchOnButton(1));
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(QStringLiteral("não está aberta")),
             qPrintable(messages_.first()));
    click(window_->stateButton());
    // The state query reports the closed port once for the whole run, not once for each of the
    // seven relays.
    QCOMPARE(messages_.size(), 2);
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(log_.isEmpty());
    QVERIFY(board_->received().isEmpty());
    QVERIFY(!window_->exchange().waiting());

    // Nothing is stuck: the same buttons work once the port is open, through the real port
    // and the system's timer, the board's reply shown in the panel.
    openPort();
    board_->answerWith([](const QByteArray&) { return relay::pty::Answer{{5ms, kOk}}; });
    click(window_->switchOnButton(1));
    QCOMPARE(board_->commands(), QList<QByteArray>{"3;1;L;0;\r"});
    QCOMPARE(panelLines(), (QStringList{"[>] 3;1;L;0;\\r", "[<] OK;\\r"}));
    // The count is still that of the two refused clicks: the command that worked added no message.
    QCOMPARE(messages_.size(), 2);
}

void WindowTest::pulledAdapterIsReportedOnceAndTheButtonsFollow_data() {
    QTest::addColumn<bool>("duringAWait");
    QTest::newRow("while idle") << false;
    QTest::newRow("while a command waits") << true;
}

void WindowTest::pulledAdapterIsReportedOnceAndTheButtonsFollow() {
    QFETCH(bool, duringAWait);
    openPort();
    // Set up before the line is cut, as the signal may come while the click below is still being
    // carried out.
    QSignalSpy lost(&window_->port(), &relay::link::LineSource::Lost);
    if (duringAWait) {
        board_->answerWith([](const QByteArray&) { return relay::pty::Answer{{5s, kOk}}; });
        // The reply is due only after 5 s and the line is cut at 50 ms, before 100 ms of silence
        // would have ended the command with an empty reply. The command is therefore ended by the
        // loss itself.
        QTimer::singleShot(50ms, board_.get(), [this] { board_->hangUp(); });
        QElapsedTimer clock;
        clock.start();
        click(window_->switchOnButton(1));
        QVERIFY(clock.elapsed() < 2000);
    } else {
        board_->hangUp();
    }
    // The signal may already have come during the click. wait() looks for a further one and would
    // then run out its 5 s, so what the spy has caught is checked first.
    QVERIFY(!lost.isEmpty() || lost.wait(5000));
    QCOMPARE(messages_.size(), 1);
    // No signal says that no second report is coming, and opening the port again would cut
    // the lost line off: the wait is the check.
    QTest::qWait(300);
    QCOMPARE(messages_.size(), 1);
    // Recorded when the message came up: by then the open button must already be usable, not only
    // after the operator has dismissed the message.
    QVERIFY(openEnabledAtMessage_);
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
    QVERIFY(!window_->exchange().waiting());
}

void WindowTest::clicksDuringAWaitAreCarriedOutAfterItInOrder() {
    line_->answerWith([](const QByteArray& command) {
        // Each reply repeats the first five bytes of its command after an R, such as "R3;1;L", so
        // the log shows which command a reply was taken for. The first command's longer delay
        // leaves room for the clicks at 30 ms.
        return replyAfter(command.startsWith("3;1;L") ? 80ms : 5ms, "R" + command.left(5));
    });
    bool waitedAtTheClicks = false;
    clock_->after(30ms, [this, &waitedAtTheClicks] {
        waitedAtTheClicks = window_->exchange().waiting();
        window_->timingBox(2)->setText(QStringLiteral("20"));
        // clickAlone() returns with the command still queued or waiting, while the tests use
        // click() where they look at the finished result straight after. Here the clicks must land
        // in the middle of the first command's wait.
        clickAlone(window_->switchOnButton(2));
        clickAlone(window_->switchOffButton(1));
        // Typed after the click: the queued command keeps the text it was clicked with.
        window_->timingBox(2)->setText(QStringLiteral("99"));
    });

    click(window_->switchOnButton(1));

    QVERIFY(waitedAtTheClicks);
    // The timing 20 in the second command is the one that stood in the box at the click, though 99
    // replaced it before the command went out.
    QCOMPARE(line_->commands(), (QList<QByteArray>{"3;1;L;0;\r", "3;2;L;20;\r", "3;1;D;\r"}));
    // Each queued command went out as the reply before it was framed.
    QCOMPARE(line_->written().at(1).at - line_->written().at(0).at, 180ms);
    QCOMPARE(line_->written().at(2).at - line_->written().at(1).at, 105ms);
    QCOMPARE(log_, (QList<QByteArray>{"[>] 3;1;L;0;\r", "[<] R3;1;L", "[>] 3;2;L;20;\r",
                                      "[<] R3;2;L", "[>] 3;1;D;\r", "[<] R3;1;D"}));
    QVERIFY(messages_.isEmpty());
}

void WindowTest::closingDuringTheStateQuerySendsNothingMore() {
    line_->answerWith([this](const QByteArray& command) {
        if (relayOfQuery(command) == 3) {
            // The window closes 20 ms after the third query, between the two pieces of its reply
            // at 5 ms and 195 ms, so "3;" has come and the state byte has not.
            clock_->after(20ms, [this] { window_->close(); });
            return FakeLine::Answer{{5ms, "3;"}, {195ms, "1;\r"}};
        }
        return replyAfter(5ms, stateReply(false));
    });
    for (int relay = 1; relay <= 7; ++relay) {
        window_->stateLabel(relay)->setText(QStringLiteral("?"));
    }
    click(window_->stateButton());

    // The queries for relays 4 to 7 are given up, not sent on the way out.
    QCOMPARE(line_->commands().size(), 3);
    QVERIFY(!window_->exchange().waiting());
    // What had come of the reply is logged as the window closes; it reads as no state.
    QCOMPARE(log_.last(), QByteArray("[<] 3;"));
    // Relay 2 was answered before the close and keeps its result; relay 3 and those after it keep
    // the mark set above.
    QCOMPARE(window_->stateLabel(2)->text(), QStringLiteral("Desligado"));
    for (int relay = 3; relay <= 7; ++relay) {
        QCOMPARE(window_->stateLabel(relay)->text(), QStringLiteral("?"));
    }
    // Later clicks send nothing either.
    click(window_->switchOnButton(1));
    QCOMPARE(line_->commands().size(), 3);
    QVERIFY(sentNothingMore(3));
    QVERIFY(messages_.isEmpty());
}

// The reply is handed back, not kept: the exchange state is as before but for the command.
void WindowTest::exchangeCommandSendsTxCommandAndReturnsItsReply() {
    line_->answerWith([](const QByteArray&) {
        // Both delays count from the command. The 50 ms between the pieces are shorter than the
        // silence that ends a reply, so the two are joined into "2;1;\r", which ends at 60 + 100 =
        // 160 ms.
        return FakeLine::Answer{{10ms, "2;"}, {60ms, "1;\r"}};
    });
    // ExchangeCommand() takes no argument: the command is read from this variable of the window's
    // module, which has to be set before the call and keeps its value after it.
    relay::ui::tx_command = "2;3;\r";

    const QByteArray reply = relay::ui::ExchangeCommand();

    QCOMPARE(reply, QByteArray("2;1;\r"));
    QCOMPARE(line_->commands(), QList<QByteArray>{"2;3;\r"});
    QCOMPARE(clock_->now() - line_->written().first().at, 160ms);
    QCOMPARE(log_, (QList<QByteArray>{"[>] 2;3;\r", "[<] " + reply}));
    QCOMPARE(relay::ui::tx_command, QByteArray("2;3;\r"));
    QVERIFY(relay::ui::rx_buffer.isEmpty());
    QVERIFY(!relay::ui::rx_ready);
    QVERIFY(!window_->exchange().waiting());

    // A silent board: an empty reply, 100 ms after the command.
    line_->answerWith({});
    QCOMPARE(relay::ui::ExchangeCommand(), QByteArray());
    QCOMPARE(clock_->now() - line_->written().last().at, 100ms);
}

// The command goes out after the one a click queued, and what comes back for that one is
// not taken for its reply.
void WindowTest::exchangeCommandWaitsBehindAClickAndKeepsItsOwnReply() {
    line_->answerWith([](const QByteArray& command) {
        // Replies carry the first three bytes of their command, so "R3;1" and "R2;5" cannot be
        // mistaken for one another.
        return replyAfter(command.startsWith("3;") ? 80ms : 5ms, "R" + command.left(3));
    });
    clickAlone(window_->switchOnButton(1));
    // Makes sure the clicked command really is under way; otherwise the call below would have
    // nothing to wait behind.
    QVERIFY(window_->exchange().waiting());
    relay::ui::tx_command = "2;5;\r";

    QCOMPARE(relay::ui::ExchangeCommand(), QByteArray("R2;5"));

    QCOMPARE(line_->commands(), (QList<QByteArray>{"3;1;L;0;\r", "2;5;\r"}));
    // The second command goes out 80 + 100 ms after the first, when the first one's reply has
    // ended.
    QCOMPARE(line_->written().at(1).at - line_->written().at(0).at, 180ms);
    QCOMPARE(log_.size(), 4);
    QVERIFY(!relay::ui::rx_ready);
}

// The first three endings are failures with a message to be found in the error. The null message
// of the last row marks the one ending that must throw ShutDown instead.
void WindowTest::exchangeCommandThrowsWhatEndedItsCommand_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("message");
    QTest::newRow("closed line") << "closed" << QStringLiteral("a linha de teste está fechada");
    QTest::newRow("write cut short") << "cut" << QStringLiteral("a linha de teste parou");
    QTest::newRow("line lost while waiting") << "lost" << QStringLiteral("adaptador removido");
    QTest::newRow("window closed while waiting") << "window closed" << QString();
}

// A failure is thrown with its message (and nothing returned); the window closing throws
// ShutDown. Either way the exchange state is idle again.
void WindowTest::exchangeCommandThrowsWhatEndedItsCommand() {
    QFETCH(QString, ending);
    QFETCH(QString, message);
    if (ending == u"closed") {
        line_->close();
    } else if (ending == u"cut") {
        line_->failNextWrite(2);
    } else if (ending == u"lost") {
        // At 40 ms the silent line has not yet reached the 100 ms that would end the command with
        // an empty reply, so the loss finds it waiting. The same holds for the window closing
        // below.
        clock_->after(40ms, [this, message] { line_->lose(message); });
    } else {
        clock_->after(40ms, [this] { window_->close(); });
    }
    relay::ui::tx_command = "2;1;\r";

    QString thrown;
    bool shutDown = false;
    try {
        // Should the call return without throwing, both variables keep their starting values: the
        // three failure rows then fail on the missing message and the last row on shutDown.
        relay::ui::ExchangeCommand();
    } catch (const relay::link::Error& error) {
        thrown = error.message();
    } catch (const relay::link::ShutDown&) {
        shutDown = true;
    }

    QCOMPARE(shutDown, message.isNull());
    // Every string contains an empty one, so for the row without a message this line adds nothing
    // to the check before it.
    QVERIFY2(thrown.contains(message), qPrintable(thrown));
    QVERIFY(relay::ui::rx_buffer.isEmpty());
    QVERIFY(!relay::ui::rx_ready);
    QVERIFY(!window_->exchange().waiting());
    // The failure belongs to the caller of ExchangeCommand(), so it is not shown to the operator
    // as well.
    QVERIFY(messages_.isEmpty());
}

// Creates the QApplication that widgets need and that initTestCase() sets up through qApp.
QTEST_MAIN(WindowTest)
#include "ui_window_test.moc"
