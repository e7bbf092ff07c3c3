#pragma once
// Shows the traffic log in a plain-text panel, one panel line per log line.
//
// The log's lines are exact bytes ("[>] 3;1;L;0;" + CR); the panel shows their readable
// form (the CR as \r), since a text widget would turn a CR into a paragraph break and
// leave a blank line after every command. The exact bytes stay with whoever listens to
// the exchange's lineLogged().
//
// Appending is batched: lines wait in a list and go into the panel together, kBatchPeriod
// after the first of them, at most kMostLinesPerPass at a time with the event loop let
// round between passes, and a backlog never waits longer than kLongestDelay. So
// - a command and its reply (100 ms apart) usually reach the panel in one pass: one layout
//   and one repaint of the panel and its scroll bar per exchange, not two (measured: most
//   of the window's CPU per exchange went to these repaints);
// - the panel is not repainted in the very moment a command goes out, when its reply may be
//   arriving and the silence timer must be restarted on time;
// - a burst of thousands of lines costs a few layout passes, not thousands, and a board
//   that talks without pause starves neither the panel nor the event loop.
// A fifth of a second is below what an operator reading the log notices as a lag. The
// panel follows the end of the log only while its view is at the end: an operator who has
// scrolled up to read is left where they are.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>

class QPlainTextEdit;

namespace relay::ui {

class TrafficLogView : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kBatchPeriod{200};
    static constexpr std::chrono::milliseconds kLongestDelay{1000};
    static constexpr qsizetype kMostLinesPerPass = 2000;

    explicit TrafficLogView(QPlainTextEdit& panel, QObject* parent = nullptr);

    void append(const QByteArray& line);
    // Puts every waiting line into the panel now.
    void flush();
    // Empties the panel, waiting lines included.
    void clear();

private:
    void showWaiting(qsizetype mostLines);
    void showNextPass();

    QPlainTextEdit& panel_;
    QStringList waiting_;
    QTimer flushTimer_;
    QElapsedTimer oldestWaiting_;
};

}  // namespace relay::ui
