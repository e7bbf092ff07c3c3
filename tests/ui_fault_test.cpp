// Bad input and faults met at the window: every rate text, framing entry and timing text an
// operator might give, ports that cannot be had, and a board that goes away in the middle of
// a reply. Each either works as documented or gives one clear message and leaves the port as
// it was; nothing reaches the board in part.

#include <termios.h>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "link/exchange.h"
#include "platform/system_seams.h"
#include "support/line_speed.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"

using namespace std::chrono_literals;
using relay::pty::Answer;
using relay::pty::PtyBoard;
using relay::testing::FakeLine;
using relay::ui::Form1;
using relay::ui::TForm1;

namespace {

// Sets the edit line only, as typing would, so a text that matches no entry can be tried too.
void choose(QComboBox* box, const QString& text) {
    box->setEditText(text);
}

}  // namespace

// Each test function, and each row of its _data partner, runs on a new window. Most play a board
// on a pseudo-terminal, because the outcome depends on what a real tty accepts; timingTexts() uses
// the fake line, where only the bytes handed over matter. The usual pattern is to set a box,
// click, then compare messages_, the buttons and what the board received.
class FaultTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rateTexts_data();
    void rateTexts();
    void framingEntries_data();
    void framingEntries();
    void portsThatCannotBeHad_data();
    void portsThatCannotBeHad();
    void typedPathWithBlanksAroundOpens();
    void timingTexts_data();
    void timingTexts();
    void boardGoneMidReplyThenBack();
    void aWriteFindingTheBoardGoneHandsAbrirBack();

private:
    void expectRefusedAndClosed(const QString& named);
};

// The application as the program sets it up: its style and painting choices included.
void FaultTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
}

void FaultTest::init() {
    // A test that uses board_ must be named here, spelt as its slot is; one left out runs on the
    // fake line with board_ null.
    setUpWindow(ptyFor({"rateTexts", "framingEntries", "portsThatCannotBeHad",
                        "typedPathWithBlanksAroundOpens", "boardGoneMidReplyThenBack",
                        "aWriteFindingTheBoardGoneHandsAbrirBack"}));
}

void FaultTest::cleanup() {
    // Qt Test calls this after a failed row as well, so the next row starts without the old
    // window.
    tearDownWindow();
}

// The state after a refused opening: exactly one message containing `named`, the port closed, and
// the buttons ready for another try. The checks return from this function only, so callers do
// nothing further after it. An empty `named` would match whatever the message says.
void FaultTest::expectRefusedAndClosed(const QString& named) {
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(named), qPrintable(messages_.first()));
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
}

void FaultTest::rateTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("opensAt");  // 0: refused
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("zero") << "0" << 0;
    // Above 2147483647, the largest 32-bit int, so it must be refused rather than wrapped into
    // some other rate.
    QTest::newRow("beyond an int") << "99999999999" << 0;
    QTest::newRow("blank inside") << "96 00" << 0;
    QTest::newRow("leading blank") << " 9600" << 9600;
    QTest::newRow("trailing blank") << "9600 " << 9600;
    QTest::newRow("trailing tab") << "9600\t" << 9600;
    // Linux has no termios B constant for 14400, so this rate has to be set as a number.
    QTest::newRow("typed, not an entry") << "14400" << 14400;
}

void FaultTest::rateTexts() {
    QFETCH(QString, text);
    QFETCH(int, opensAt);
    choose(window_->rateBox(), text);
    click(window_->openButton());
    if (opensAt == 0) {
        // The message must quote the text as it was given: for "96 00" it contains taxa de dados
        // "96 00", inner blank included.
        expectRefusedAndClosed(QStringLiteral("taxa de dados \"") + text + "\"");
        return;
    }
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    // Read from the terminal itself, so the check rests on the speed in force and not on what the
    // window believes it set.
    QCOMPARE(relay::testing::lineSpeed(board_->slaveFd()), long(opensAt));
}

// Each row names a combo box by its object name, the entry to choose, and the c_cflag bits
// expected under a mask. `named` is the part of the message that identifies the setting if it is
// refused.
void FaultTest::framingEntries_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<tcflag_t>("flags");
    QTest::addColumn<tcflag_t>("mask");
    QTest::addColumn<QString>("named");
    const tcflag_t size = CSIZE;
    // All three bits are compared together, since they differ only in combination: odd is PARENB
    // with PARODD, mark adds CMSPAR to those, and space is PARENB with CMSPAR. Without CMSPAR in
    // the mask, "Marca" would pass for "Ímpar".
    const tcflag_t parity = PARENB | PARODD | CMSPAR;
    const tcflag_t never = ~tcflag_t(0);  // a setting termios cannot express at all
    QTest::newRow("4 data bits") << QStringLiteral("cb_com_databit") << "4" << never << never
                                 << "4 bits de dados";
    // CS5 is zero on Linux, so the value means something only when compared under the whole CSIZE
    // mask.
    QTest::newRow("5 data bits") << QStringLiteral("cb_com_databit") << "5" << tcflag_t(CS5) << size
                                 << "5 bits de dados";
    QTest::newRow("6 data bits") << QStringLiteral("cb_com_databit") << "6" << tcflag_t(CS6) << size
                                 << "6 bits de dados";
    QTest::newRow("7 data bits") << QStringLiteral("cb_com_databit") << "7" << tcflag_t(CS7) << size
                                 << "7 bits de dados";
    QTest::newRow("8 data bits") << QStringLiteral("cb_com_databit") << "8" << tcflag_t(CS8) << size
                                 << "";
    // One stop bit is the absence of CSTOPB: the expected flags are zero, and the mask still makes
    // the bit count.
    QTest::newRow("1 stop bit") << QStringLiteral("cb_com_stopbit") << "1" << tcflag_t(0)
                                << tcflag_t(CSTOPB) << "";
    QTest::newRow("1,5 stop bits")
        << QStringLiteral("cb_com_stopbit") << "1,5" << never << never << "1,5 bit de parada";
    QTest::newRow("2 stop bits") << QStringLiteral("cb_com_stopbit") << "2" << tcflag_t(CSTOPB)
                                 << tcflag_t(CSTOPB) << "2 bits de parada";
    QTest::newRow("Par") << QStringLiteral("cb_com_parity") << "Par" << tcflag_t(PARENB) << parity
                         << "paridade par";
    QTest::newRow("Marca") << QStringLiteral("cb_com_parity") << "Marca"
                           << tcflag_t(PARENB | PARODD | CMSPAR) << parity << "paridade marca";
    QTest::newRow("Nenhuma") << QStringLiteral("cb_com_parity") << "Nenhuma" << tcflag_t(0)
                             << parity << "";
    QTest::newRow("Ímpar") << QStringLiteral("cb_com_parity") << "Ímpar"
                           << tcflag_t(PARENB | PARODD) << parity << "paridade ímpar";
    QTest::newRow("Espaço") << QStringLiteral("cb_com_parity") << "Espaço"
                            << tcflag_t(PARENB | CMSPAR) << parity << "paridade espaço";
}

void FaultTest::framingEntries() {
    QFETCH(QString, box);
    QFETCH(QString, entry);
    QFETCH(tcflag_t, flags);
    QFETCH(tcflag_t, mask);
    QFETCH(QString, named);
    // The expected outcome depends on the system. The mask is tested first so that ptyKeeps() is
    // not asked about a setting termios cannot express. For "Par", a pty that drops PARENB makes
    // this false, and the window must then refuse with "paridade par".
    const bool systemGivesIt = mask != ~tcflag_t(0) && relay::pty::ptyKeeps(flags, mask);
    // The box column must hold an existing object name: findChild() returns null for any other,
    // and choose() dereferences it.
    choose(window_->findChild<QComboBox*>(box), entry);
    click(window_->openButton());
    // Skips only when no message came. If one did, the refusal is checked below like any other.
    if (!systemGivesIt && !relay::platform::kPosixCalls && messages_.isEmpty()) {
        // Qt's setters refuse some values, not all.
        QSKIP("the pty keeps another value, which only the read-back of the tty's settings finds");
    }
    if (!systemGivesIt) {
        expectRefusedAndClosed(named);
        return;
    }
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    // Compares only the bits this row is about; the other settings in c_cflag may be anything.
    QCOMPARE(board_->attributes().c_cflag & mask, flags);
    QVERIFY(!window_->openButton()->isEnabled());
}

void FaultTest::portsThatCannotBeHad_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("named");
    QTest::newRow("a number with no device") << "Com 5" << false << "Com 5";
    QTest::newRow("a path with no device") << "/dev/no-such-board" << false << "/dev/no-such-board";
    QTest::newRow("no entry at all") << "Com 99" << false << "Nenhuma porta";
    // The message has to name the full path, which shows that the blanks were dropped and the
    // folder put in front.
    QTest::newRow("a device name without its folder") << " ttyUSB0 " << false << "/dev/ttyUSB0";
    QTest::newRow("held by another program") << "Com 7" << true << "em uso";
}

void FaultTest::portsThatCannotBeHad() {
    QFETCH(QString, entry);
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, named);
    // Gives "Com 5" a device path that does not exist; it must be in place before the click that
    // opens the port.
    qputenv("RELAY_PANEL_COM5", "/dev/no-such-relay-board");
    // Declared outside the if, so that it still holds the terminal while the window tries to open
    // it.
    relay::port::TVaComm otherProgram;
    if (heldElsewhere) {
        otherProgram.SetDeviceName(board_->slavePath());
        otherProgram.Open();
    }
    choose(window_->portNumberBox(), entry);
    click(window_->openButton());
    // tearDownWindow() clears only the variable for COM7, so this one is removed here, ahead of
    // the checks.
    qunsetenv("RELAY_PANEL_COM5");
    expectRefusedAndClosed(named);
}

void FaultTest::typedPathWithBlanksAroundOpens() {
    // The path itself is typed, not "Com 7": with a slave at /dev/pts/3 the box holds "
    // /dev/pts/3 ", and the blanks must not become part of the name.
    choose(window_->portNumberBox(), QStringLiteral("  %1 ").arg(board_->slavePath()));
    click(window_->openButton());
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    QVERIFY(!window_->openButton()->isEnabled());
}

// The text goes between "3;2;L;" and ";\r" unaltered, separators and blanks included: "1;0" is
// sent as "3;2;L;1;0;\r". Only a text that would break the line in two is refused.
void FaultTest::timingTexts_data() {
    QTest::addColumn<QString>("timing");
    QTest::addColumn<bool>("pasted");      // through the clipboard and Ctrl+V, else set as typed
    QTest::addColumn<QByteArray>("sent");  // empty: refused, nothing sent
    QTest::newRow("separator") << "1;0" << false << QByteArray("3;2;L;1;0;\r");
    QTest::newRow("spaces") << " 5 0 " << false << QByteArray("3;2;L; 5 0 ;\r");
    QTest::newRow("letters") << "meio" << false << QByteArray("3;2;L;meio;\r");
    QTest::newRow("outside ASCII, as UTF-8") << "½s" << false << QByteArray("3;2;L;\xC2\xBDs;\r");
    QTest::newRow("10,000 characters")
        << QString(10000, '5') << false << "3;2;L;" + QByteArray(10000, '5') + ";\r";
    // Eight times what a line edit holds unless told otherwise (32767 characters).
    QTest::newRow("256 KiB, pasted")
        << QString(256 << 10, '7') << true << "3;2;L;" + QByteArray(256 << 10, '7') + ";\r";
    // Sent as it stands, this would give "3;2;L;5\r3;0;L;;\r": the board would take the part after
    // the first CR as a command of its own.
    QTest::newRow("a CR that would end the line") << "5\r3;0;L;" << false << QByteArray();
}

void FaultTest::timingTexts() {
    QFETCH(QString, timing);
    QFETCH(bool, pasted);
    QFETCH(QByteArray, sent);
    // Every command gets a reply after 5 ms, so the exchange ends normally and a message can only
    // come from the text under test.
    line_->answerWith([](const QByteArray&) { return FakeLine::Answer{{5ms, "OK\r"}}; });
    if (pasted) {
        QApplication::clipboard()->setText(timing);
        window_->timingBox(2)->setFocus();
        // Selecting first makes the paste replace the box's content instead of adding to it.
        window_->timingBox(2)->selectAll();
        QTest::keyClick(window_->timingBox(2), Qt::Key_V, Qt::ControlModifier);
    } else {
        window_->timingBox(2)->setText(timing);
    }
    // The sizes are compared first so that a cut text fails with two numbers, before the full
    // texts are compared.
    QCOMPARE(window_->timingBox(2)->text().size(), timing.size());  // the box holds all of it
    QCOMPARE(window_->timingBox(2)->text(), timing);

    click(window_->switchOnButton(2));
    if (sent.isEmpty()) {
        QCOMPARE(messages_.size(), 1);
        QVERIFY2(messages_.first().contains(QStringLiteral("Relé 2")), qPrintable(messages_[0]));
        // sentNothing() would not do here, because it also requires that no message was shown.
        QVERIFY(sentNothingMore(0));
        QVERIFY(line_->commands().isEmpty());
        return;
    }
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    QCOMPARE(line_->commands(), QList<QByteArray>{sent});
}

// The board sends "2;" at 5 ms, with no CR to end the reply, and hangs up at 30 ms, so the loss
// falls inside a reply already begun. The window must report it once and close the port, then work
// with a new board on the same "Com 7".
void FaultTest::boardGoneMidReplyThenBack() {
    board_->answerWith([this](const QByteArray&) {
        QTimer::singleShot(30ms, [this] { board_->hangUp(); });
        return Answer{{5ms, "2;"}};
    });
    click(window_->openButton());
    click(window_->stateButton());
    // click() also returns when the exchange is shut down, so it is checked here that no command
    // is still waiting for its reply.
    QVERIFY(!window_->exchange().waiting());
    QCOMPARE(messages_.size(), 1);
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
    // No signal says that no second report is coming, and opening the port again would cut
    // the lost line off: the wait is the check.
    QTest::qWait(200);
    QCOMPARE(messages_.size(), 1);

    board_ = std::make_unique<PtyBoard>();
    board_->answerWith([](const QByteArray&) { return Answer{{5ms, "OK\r"}}; });
    // The new board has a slave path of its own, so the variable must be set again before "Abrir"
    // is clicked.
    qputenv("RELAY_PANEL_COM7", board_->slavePath().toLocal8Bit());
    click(window_->openButton());
    QVERIFY2(window_->port().Active(), qPrintable(messages_.join('\n')));
    click(window_->switchOffButton(1));
    // The new board hears this one command only: the request cut off by the hang-up is not sent
    // again. The message count below must still be 1, so the second opening and its command raised
    // nothing.
    QCOMPARE(board_->commands(), QList<QByteArray>{"3;1;D;\r"});
    QCOMPARE(messages_.size(), 1);
}

// The board hangs up while the window is between events, so that the next command's write
// is what finds it gone: the line closes itself there, and "Abrir" must come back with the
// one message, as it does when the read side notices first.
void FaultTest::aWriteFindingTheBoardGoneHandsAbrirBack() {
    click(window_->openButton());
    // The click follows at once, with no turn of the event loop between. A wait here would let the
    // read side notice the loss first, which is the case boardGoneMidReplyThenBack() covers.
    board_->hangUp();
    click(window_->switchOffButton(1));
    QCOMPARE(messages_.size(), 1);
    QVERIFY(!window_->port().Active());
    QVERIFY(window_->openButton()->isEnabled());
    QVERIFY(!window_->closeButton()->isEnabled());
}

// The windows and the clipboard need a full QApplication, which QTEST_MAIN creates when Qt Widgets
// is in use.
QTEST_MAIN(FaultTest)
#include "ui_fault_test.moc"
