#pragma once
// The operator window as the window tests drive it: the program's Form1 over one of two
// boards, the messages the window would show in a box caught in a list (with whether
// "Abrir" was enabled as each came), and every line of its traffic log as the exchange
// logged it.
// - Board::Fake: the exchange talks to a FakeLine on a FakeClock (support/fake_line.h), so
//   that every reply comes at an exact moment of the clock and nothing waits on the
//   machine's time; the window's port component is there for the port boxes, and no
//   command goes through it. A click is over once nothing is left to happen.
// - Board::Pty: the window on the port component and the system's timer, as the program
//   runs it, with a board played on a pseudo-terminal behind "Com 7"; for what only the
//   real port shows (opening, settings, a pulled adapter).
//
// A window test derives from WindowFixture and calls setUpWindow() from its init() and
// tearDownWindow() from its cleanup(): Qt Test runs every private slot of the test object's
// classes, so the fixture has none. Checks made here fail the calling test as its own do.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>

#include "port/system_reply_timer.h"
#include "support/fake_line.h"
#include "tools/pty/pty_board.h"
#include "ui/Unit1.h"

class QAbstractButton;

namespace relay::testing {

class WindowFixture : public QObject {
protected:
    // Exposed is enough for the mouse; the keyboard needs the window active.
    enum class Shown { Exposed, Active };
    enum class Board { Fake, Pty };

    // `beforeShow` sets what the window must have before it is shown (a device lister).
    void setUpWindow(Board board, Shown shown = Shown::Exposed,
                     const std::function<void(ui::TForm1&)>& beforeShow = {});
    // Board::Pty for the test functions named, Board::Fake for the others.
    static Board ptyFor(std::initializer_list<const char*> testFunctions);
    void tearDownWindow();

    // "Abrir" on the pseudo-terminal board's port; the test fails unless the port opened.
    void openPort();
    // A mouse click, and what it set off until it is over: over the fake board, until
    // nothing is left to happen; over the pseudo-terminal, until the exchange is idle.
    void click(QAbstractButton* button);
    // The event loop runs until what was set off is over: over the fake board, until nothing
    // is left to happen; over the pseudo-terminal, until the exchange is idle (or shut down).
    void settle();
    // A mouse click alone: what it sets off happens later (within a fake board's happening,
    // whose clock is not to move inside it).
    static void clickAlone(QAbstractButton* button);
    // What a click or a key did is over once the events already posted are handled: a
    // command is logged as it is handed to the line, within the event that started it (or,
    // queued behind another, as that one ends). No fixed wait is needed to see that nothing
    // more went out. True when the log holds no more than `commands` commands sent.
    bool sentNothingMore(qsizetype commands) const;
    // No command sent at all, and no message shown.
    bool sentNothing() const;
    // The log's lines that are commands sent.
    QList<QByteArray> commandsLogged() const;
    // The command lines the board heard, once it has heard a sentinel line the test writes
    // on the line's far end itself: the board hears in order, so it has then heard everything
    // the window wrote before. The sentinels are left out. No reply is waited for.
    QList<QByteArray> commandsHeardBeforeASentinel() const;

    // The board of the mode chosen: line_ on clock_, or board_.
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<FakeLine> line_;
    std::unique_ptr<pty::PtyBoard> board_;
    std::unique_ptr<ui::TVaComm> port_;
    std::unique_ptr<port::SystemReplyTimer> timer_;
    std::unique_ptr<ui::TForm1> window_;
    QStringList messages_;
    QList<QByteArray> log_;
    bool openEnabledAtMessage_ = false;
};

}  // namespace relay::testing
