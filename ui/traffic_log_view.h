#pragma once
// Shows the traffic log in a plain-text panel, one panel line per log line.
//
// The log's lines are exact bytes ("[>] 3;1;L;0;" + CR); the panel shows their readable
// form (the CR as \r), since a text widget would turn a CR into a paragraph break and
// leave a blank line after every command. The exact bytes stay with whoever listens to
// the exchange's lineLogged().
//
// Appending is batched: lines wait in a list and go into the panel in one insertion as
// soon as the event loop comes round (a zero-delay timer), and a backlog never waits
// longer than kLongestDelay. A burst of thousands of lines therefore costs one layout
// pass, not thousands, and a board that talks without pause cannot starve the panel. The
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
    static constexpr std::chrono::milliseconds kLongestDelay{1000};

    explicit TrafficLogView(QPlainTextEdit& panel, QObject* parent = nullptr);

    void append(const QByteArray& line);
    // Puts every waiting line into the panel now.
    void flush();
    // Empties the panel, waiting lines included.
    void clear();

private:
    QPlainTextEdit& panel_;
    QStringList waiting_;
    QTimer flushTimer_;
    QElapsedTimer oldestWaiting_;
};

}  // namespace relay::ui
