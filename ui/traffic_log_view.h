#pragma once
// Shows the traffic log in a plain-text panel, one panel line per log line.
//
// The view owns the log (ui/traffic_log.h): the lines' exact bytes ("[>] 3;1;L;0;" + CR)
// and their times, bounded to the most recent ones. The panel shows the readable form of
// the log's most recent part (the CR as \r), since a text widget would turn a CR into a
// paragraph break and leave a blank line after every command.
//
// The panel holds a smaller part than the log: a text document costs far more per line and
// per character than the log's bytes, and each byte shown takes 1 to 4 characters (\xHH),
// so a panel that followed the log for hours would grow without a useful bound. It holds at
// most kPanelBound.lines lines and kPanelBound.characters characters; beyond that its
// oldest whole lines go, and its first line is then TrafficLog::kCutMarker, once. A line of more
// than kMostBytesShownPerLine bytes (only a pasted command can be one) is shown in part, with a
// note after it; the log keeps it whole. So the panel's text stays small whatever the
// bytes, and so does the work of one pass.
//
// Appending is batched: lines wait in the log and go into the panel together, kBatchPeriod
// after the first of them, at most kMostLinesPerPass lines and kMostCharactersPerPass
// characters at a time with the event loop let round between passes, and a backlog never
// waits longer than kLongestDelay. So
// - a command and its reply (100 ms apart) usually reach the panel in one pass: one layout
//   and one repaint of the panel and its scroll bar per exchange, not two (the repaints
//   are the window's main cost per exchange);
// - the panel is not repainted in the very moment a command goes out, when its reply may be
//   arriving and the silence timer must be restarted on time;
// - a burst of thousands of lines costs a few layout passes, not thousands, and a board
//   that talks without pause starves neither the panel nor the event loop. When more lines
//   wait than the panel can hold, those that would be cut at once are not shown at all.
// A fifth of a second is below what an operator reading the log notices as a lag. The
// panel follows the end of the log only while its view is at the end: an operator who has
// scrolled up to read is left on the same lines, with the same cursor and selection, while
// lines come in and the oldest go (unless what they read is itself among the oldest).
//
// With times shown (setShowTimes), each panel line starts with the local time its line was
// logged and, for a reply, how long the board took (ui/traffic_line_text.h). The log keeps
// both for every line from the start, so turning times on or off redraws the panel from the
// log: the same most recent lines, now with (or without) their times. Text typed into the
// panel goes with the redraw, since the log never held it: holdsTypedText() tells whether
// the operator has typed any since the panel was last drawn afresh, so that the operator
// can be asked first (ui/traffic_log_menu.h).

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

#include "link/exchange.h"
#include "ui/traffic_log.h"

class QPlainTextEdit;

namespace relay::ui {

class TrafficLogView : public QObject {
    Q_OBJECT

public:
    struct PanelBound {
        int lines;
        qsizetype characters;
    };
    static constexpr std::chrono::milliseconds kBatchPeriod{200};
    static constexpr std::chrono::milliseconds kLongestDelay{1000};
    static constexpr qsizetype kMostLinesPerPass = 2000;
    static constexpr qsizetype kMostCharactersPerPass = 50'000;
    static constexpr PanelBound kPanelBound{20'000, 1'500'000};
    static constexpr qsizetype kMostBytesShownPerLine = 64 * 1024;
    // While lines are being cut, memory freed is given back to the system this often.
    static constexpr std::chrono::seconds kFreedMemoryPeriod{10};

    explicit TrafficLogView(QPlainTextEdit& panel, QObject* parent = nullptr);
    TrafficLogView(QPlainTextEdit& panel, TrafficLog::Bound logBound, PanelBound panelBound,
                   QObject* parent = nullptr);

    // Logs the line now, with the time and, for a reply, how long it took; the panel shows
    // it with the next pass.
    void append(const QByteArray& line, const link::LineTiming& timing = {});
    // The same for a line logged elsewhere (by relayd), at `loggedAtMs` (milliseconds since
    // the epoch), with the reply's time in ms (LoggedLine::kNoReply for no reply).
    void appendAt(const QByteArray& line, qint64 loggedAtMs, qint32 tookMs);
    // Puts every waiting line into the panel now (within the panel's bound).
    void flush();
    // Empties the log and the panel, waiting lines included.
    void clear();

    const TrafficLog& log() const { return log_; }

    bool showsTimes() const { return showTimes_; }
    void setShowTimes(bool show);
    // Whether text has been typed or pasted into the panel since it was last emptied or
    // drawn afresh.
    bool holdsTypedText() const { return typedText_; }

private:
    bool hasWaiting() const { return nextToShow_ < log_.endLine(); }
    void showWaiting(qsizetype mostLines, qsizetype mostCharacters);
    void showNextPass();
    void skipWhatThePanelCannotHold();
    QString takeWaitingText(qsizetype mostLines, qsizetype mostCharacters);
    void cutPanelToBound();
    void returnFreedMemoryAfterCuts();
    void redraw();
    void noteTyping(int charsAdded);
    QString shownLine(qint64 number) const;
    qsizetype shownLength(qint64 number) const;

    QPlainTextEdit& panel_;
    const PanelBound panelBound_;
    TrafficLog log_;
    qint64 nextToShow_ = 0;
    QTimer flushTimer_;
    QElapsedTimer oldestWaiting_;
    QElapsedTimer sinceFreedMemory_;
    qint64 droppedWhenFreed_ = 0;
    bool panelCutSinceFreed_ = false;
    bool showTimes_ = false;
    // Set while the view edits the panel itself, so that only the operator's edits count
    // as typed text.
    bool ownEdit_ = false;
    bool typedText_ = false;
};

}  // namespace relay::ui
