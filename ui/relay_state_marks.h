#pragma once
// What the board confirmed, shown on the state labels. A label's caption is what the last
// "Estado" read for its relay, and only "Estado" sets it. Beside it:
// - after "Estado" read the relay, the label is drawn as usual and its tooltip gives the
//   time of the reading;
// - after "Liga" or "Desliga" of the relay (or of all relays), until the next "Estado" reads
//   it, the caption stays as read but is drawn slanted and in amber (not in the grey of a
//   disabled control, which it would be taken for), and the tooltip says what was
//   commanded and when: the board may not have done it (a rejected command, a board that
//   was off, a relay switched on with a timing that has run out). For a relay switched on
//   with a timing t > 0 ms the tooltip gives when the board should switch it off again.
//
// Times are local wall-clock times, "hh:mm:ss.mmm".

#include <QString>
#include <QtGlobal>

class QLabel;

namespace relay::ui {

struct Switching {
    bool on = false;
    bool allRelays = false;
    qint64 sentAtMs = 0;  // when the command was handed to the line, ms since the epoch
    qint64 timingMs = 0;  // switched on with this timing: off again that long after
};

// The timing a "Liga" text asks for: a whole number of milliseconds as the box holds it, 0
// for anything else (the board keeps such a relay on).
qint64 timingOf(const QString& timingText);

QString readTip(qint64 readAtMs);
QString commandedTip(const Switching& switching);

void showRead(QLabel& label, qint64 readAtMs);
void showCommanded(QLabel& label, const Switching& switching);
// Whether the label shows a state read from the board since its relay was last commanded.
bool showsConfirmed(const QLabel& label);

// The wall-clock time, ms since the epoch, of a moment of the monotonic clock
// (std::chrono::steady_clock, nanoseconds) that has passed.
qint64 wallClockMsOf(qint64 monotonicNs);

}  // namespace relay::ui
