// The operator window driven from the keyboard alone, against a board played on a
// pseudo-terminal that the window opens as "Com 7": Tab and Shift+Tab walk every control
// and never stay in the log, Enter and Space press the focused button, the focus follows
// "Abrir" and "Fechar" rather than falling into the log, and Enter anywhere else does only
// what that control does with it.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <optional>

#include "link/exchange.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/traffic_log_view.h"

using namespace std::chrono_literals;
using relay::testing::FakeLine;
using relay::ui::Form1;
using relay::ui::TForm1;

namespace {

// A key as the operator presses it: delivered to whatever has the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused != nullptr);
    QTest::keyClick(focused, key, modifiers);
}

// The control of the window that has the focus, by name (a box's own text field counts as
// the box).
QString focusedControl() {
    for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
            return w->objectName();
        }
    }
    return QString();
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget& widget, int& paints) : paints_(paints) {
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints_;
        }
        return false;
    }

private:
    int& paints_;
};

}  // namespace

class KeyboardTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tabWalksTheWholeWindowInTheDrawnOrder_data();
    void tabWalksTheWholeWindowInTheDrawnOrder();
    void tabLeavesTheLog_data();
    void tabLeavesTheLog();

    void focusGoesToTheButtonJustEnabled_data();
    void focusGoesToTheButtonJustEnabled();
    void focusStaysOffTheLogWhenThePortIsLost();

    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void heldEnterPressesOnce();
    void enterElsewhereDoesOnlyWhatThatControlDoes_data();
    void enterElsewhereDoesOnlyWhatThatControlDoes();
    void aClickSendsItsCommandBeforeTheButtonRepaints_data();
    void aClickSendsItsCommandBeforeTheButtonRepaints();

private:
    void focus(QWidget* control);
    void expectNothingSent();
};

void KeyboardTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
}

void KeyboardTest::init() {
    // The port opened or lost; the keys alone run over the fake board.
    setUpWindow(ptyFor({"tabWalksTheWholeWindowInTheDrawnOrder", "tabLeavesTheLog",
                        "focusGoesToTheButtonJustEnabled", "focusStaysOffTheLogWhenThePortIsLost"}),
                Shown::Active);
    if (board_ != nullptr) {
        board_->answerWith([](const QByteArray&) { return relay::pty::Answer{{5ms, "OK\r"}}; });
    } else {
        line_->answerWith([](const QByteArray&) { return FakeLine::Answer{{5ms, "OK\r"}}; });
    }
}

void KeyboardTest::cleanup() {
    tearDownWindow();
}

void KeyboardTest::focus(QWidget* control) {
    control->setFocus(Qt::OtherFocusReason);
    QCOMPARE(focusedControl(), control->objectName());
}

void KeyboardTest::expectNothingSent() {
    QVERIFY2(sentNothing(), qPrintable(messages_.join('\n')));
    QCOMPARE(board_ != nullptr ? board_->received() : line_->commands().join(), QByteArray());
}

void KeyboardTest::tabWalksTheWholeWindowInTheDrawnOrder_data() {
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("open");
    QTest::newRow("Tab") << true << "rb_UE" << false;
    QTest::newRow("Shift+Tab") << false << "rb_UE" << false;
    QTest::newRow("Tab, another power-up choice") << true << "rb_TD" << false;
    QTest::newRow("Shift+Tab, another power-up choice") << false << "rb_TL" << false;
    QTest::newRow("Tab, the port open") << true << "rb_UE" << true;
}

// The disabled controls are skipped: the flow-control box always, "Fechar" with the port
// closed and "Abrir" with it open. The power-up choices are one stop, entered at the one
// checked.
void KeyboardTest::tabWalksTheWholeWindowInTheDrawnOrder() {
    QFETCH(bool, forward);
    QFETCH(QString, checked);
    QFETCH(bool, open);
    window_->findChild<QRadioButton*>(checked)->setChecked(true);
    if (open) {
        openPort();
    }
    QStringList expected = {"cb_com_portnum", "cb_com_databit", "cb_com_stopbit",
                            "cb_com_parity",  "cb_com_baud",    open ? "bt_close" : "bt_open",
                            "Memo1",          "bt_clear",       checked,
                            "bt_config"};
    for (const char* column : {"edt_%1", "bt_L%1"}) {
        for (int relay = 1; relay <= 7; ++relay) {
            expected << QString::fromLatin1(column).arg(relay);
        }
    }
    expected << "Button2"
             << "bt_status";
    for (int relay = 1; relay <= 7; ++relay) {
        expected << QStringLiteral("bt_D%1").arg(relay);
    }
    expected << "Button3";
    if (!forward) {
        std::reverse(expected.begin() + 1, expected.end());
    }
    expected << expected.first();  // round the window and back to the start

    focus(window_->portNumberBox());
    QStringList walk = {focusedControl()};
    while (walk.size() < expected.size()) {
        if (forward) {
            press(Qt::Key_Tab);
        } else {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        }
        walk << focusedControl();
    }
    QCOMPARE(walk, expected);
    QCOMPARE(window_->logPanel()->toPlainText(), QString());
}

void KeyboardTest::tabLeavesTheLog_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focusedAfter");
    QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier) << "bt_clear";
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "bt_close";
}

// With traffic in the log and the port open, as the operator meets it; the log's text is
// left as it was.
void KeyboardTest::tabLeavesTheLog() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focusedAfter);
    focus(window_->openButton());
    press(Qt::Key_Space);
    QVERIFY(window_->port().Active());
    focus(window_->switchOnButton(1));
    press(Qt::Key_Space);
    settle();
    QCOMPARE(board_->commands().size(), 1);
    window_->trafficLog().flush();
    const QString logBefore = window_->logPanel()->toPlainText();
    QVERIFY(!logBefore.isEmpty());

    focus(window_->logPanel());
    window_->logPanel()->moveCursor(QTextCursor::End);
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(focusedControl(), focusedAfter);
    QCOMPARE(window_->logPanel()->toPlainText(), logBefore);
}

void KeyboardTest::focusGoesToTheButtonJustEnabled_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Space") << "Space";
    QTest::newRow("Return") << "Return";
    QTest::newRow("mouse") << "mouse";
}

void KeyboardTest::focusGoesToTheButtonJustEnabled() {
    QFETCH(QString, how);
    const auto pressFocused = [&how] {
        if (how == QLatin1String("mouse")) {
            auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QVERIFY(button != nullptr);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        } else {
            press(how == QLatin1String("Space") ? Qt::Key_Space : Qt::Key_Return);
        }
    };
    focus(window_->openButton());
    pressFocused();
    QVERIFY(window_->port().Active());
    QCOMPARE(focusedControl(), QStringLiteral("bt_close"));

    pressFocused();
    QVERIFY(!window_->port().Active());
    QCOMPARE(focusedControl(), QStringLiteral("bt_open"));

    pressFocused();
    QVERIFY(window_->port().Active());
    QCOMPARE(focusedControl(), QStringLiteral("bt_close"));
    QCOMPARE(window_->logPanel()->toPlainText(), QString());
    expectNothingSent();
}

// The adapter pulled out while "Fechar" has the focus: "Abrir" takes it, not the log.
void KeyboardTest::focusStaysOffTheLogWhenThePortIsLost() {
    focus(window_->openButton());
    press(Qt::Key_Space);
    QCOMPARE(focusedControl(), QStringLiteral("bt_close"));
    QSignalSpy lost(&window_->port(), &relay::link::LineSource::Lost);
    board_->hangUp();
    QVERIFY(!lost.isEmpty() || lost.wait(5000));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(window_->openButton()->isEnabled());
    QCOMPARE(focusedControl(), QStringLiteral("bt_open"));
    press(Qt::Key_A);
    QCOMPARE(window_->logPanel()->toPlainText(), QString());
}

void KeyboardTest::enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("Return on Liga of relay 1")
        << "bt_L1" << int(Qt::Key_Return) << int(Qt::NoModifier) << QByteArray("3;1;L;0;\r");
    QTest::newRow("keypad Enter on Desliga of relay 3")
        << "bt_D3" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QByteArray("3;3;D;\r");
    QTest::newRow("Return on Liga of all relays")
        << "Button2" << int(Qt::Key_Return) << int(Qt::NoModifier) << QByteArray("3;0;L;\r");
    QTest::newRow("keypad Enter on Configura")
        << "bt_config" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << QByteArray("1;1;1;\r");
    QTest::newRow("Return on Estado")
        << "bt_status" << int(Qt::Key_Return) << int(Qt::NoModifier) << QByteArray("2;1;\r");
}

void KeyboardTest::enterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QByteArray, sent);
    focus(window_->findChild<QPushButton*>(button));
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    settle();
    QVERIFY(!line_->commands().isEmpty());
    QCOMPARE(line_->commands().first(), sent);
    QCOMPARE(focusedControl(), button);
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
}

// Enter held down: the desktop repeats the key, the button is pressed once.
void KeyboardTest::heldEnterPressesOnce() {
    focus(window_->switchOnButton(2));
    for (bool repeat : {false, true, true, true, true}) {
        QKeyEvent keyDown(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                          repeat);
        QApplication::sendEvent(window_->switchOnButton(2), &keyDown);
    }
    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(window_->switchOnButton(2), &keyUp);
    settle();
    QCOMPARE(commandsLogged(), QList<QByteArray>{"3;2;L;0;\r"});
    QCOMPARE(line_->commands(), QList<QByteArray>{"3;2;L;0;\r"});
}

void KeyboardTest::enterElsewhereDoesOnlyWhatThatControlDoes_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("textAfter");
    const auto row = [](const char* name, const char* control, const char* typed,
                        const char* textAfter) {
        QTest::newRow(name) << QString::fromLatin1(control) << QString::fromUtf8(typed)
                            << QString::fromUtf8(textAfter);
    };
    row("log: a new line", "Memo1", "nota", "nota\n");
    row("timing box", "edt_1", "5", "50");
    row("rate box, a rate that is no entry", "cb_com_baud", "14400", "14400");
    row("port box, a device path", "cb_com_portnum", "/dev/ttyUSB0", "/dev/ttyUSB0");
    // The entry that the text names, just as on leaving the box by Tab or a click.
    row("port box, an entry in other letters", "cb_com_portnum", "com 3", "Com 3");
    row("unchecked radio button", "rb_TL", "", "Todos Ligados");
}

// Nothing reaches the board, no box gains an entry, the power-up choice stays, the focus
// stays where it was.
void KeyboardTest::enterElsewhereDoesOnlyWhatThatControlDoes() {
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, textAfter);
    auto* widget = window_->findChild<QWidget*>(control);
    focus(widget);
    auto* box = qobject_cast<QComboBox*>(widget);
    const int entries = box != nullptr ? box->count() : 0;
    if (box != nullptr) {
        box->lineEdit()->selectAll();
        press(Qt::Key_Delete);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->home(false);
    }
    QTest::keyClicks(QApplication::focusWidget(), typed);

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        press(key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(focusedControl(), control);
        if (widget == window_->logPanel()) {
            break;  // one new line is enough
        }
    }
    if (box != nullptr) {
        QCOMPARE(box->currentText(), textAfter);
        QCOMPARE(box->count(), entries);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        QCOMPARE(edit->text(), textAfter);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        QCOMPARE(radio->text(), textAfter);
        QVERIFY(!radio->isChecked());
        QVERIFY(window_->powerUpChoice(relay::link::PowerUpMode::RestoreLast)->isChecked());
    } else {
        QCOMPARE(window_->logPanel()->toPlainText(), textAfter);
    }
    expectNothingSent();
}

// The button repaints itself raised after its command is handed to the line, not before,
// and is repainted once the event loop runs: its updates are never left off.
void KeyboardTest::aClickSendsItsCommandBeforeTheButtonRepaints_data() {
    QTest::addColumn<bool>("mouse");
    QTest::newRow("mouse") << true;
    QTest::newRow("Space") << false;
}

void KeyboardTest::aClickSendsItsCommandBeforeTheButtonRepaints() {
    QFETCH(bool, mouse);
    QPushButton* button = window_->switchOnButton(2);
    focus(button);
    int paints = 0;
    PaintCounter counter(*button, paints);
    std::optional<int> paintsAtWrite;
    line_->answerWith([&](const QByteArray&) {
        paintsAtWrite = paints;
        return FakeLine::Answer{{5ms, "OK\r"}};
    });

    const QPoint middle = button->rect().center();
    mouse ? QTest::mousePress(button, Qt::LeftButton, {}, middle)
          : QTest::keyPress(button, Qt::Key_Space);
    const int paintsPressed = paints;
    mouse ? QTest::mouseRelease(button, Qt::LeftButton, {}, middle)
          : QTest::keyRelease(button, Qt::Key_Space);

    QCOMPARE(paintsAtWrite, std::optional<int>(paintsPressed));
    settle();
    QTRY_VERIFY(paints > paintsPressed);
    QVERIFY(button->updatesEnabled());
    QCOMPARE(line_->commands(), QList<QByteArray>{"3;2;L;0;\r"});
}

QTEST_MAIN(KeyboardTest)
#include "ui_keyboard_test.moc"
