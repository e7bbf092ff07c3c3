#include "ui/traffic_log_view.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <limits>

#include "link/traffic_text.h"
#include "platform/freed_memory.h"
#include "ui/traffic_line_text.h"

namespace relay::ui {
namespace {

// What the panel shows for one log line's bytes.
QString shownBytes(QByteArrayView bytes) {
    if (bytes.size() <= TrafficLogView::kMostBytesShownPerLine) {
        return link::readableLine(bytes);
    }
    return link::readableLine(bytes.first(TrafficLogView::kMostBytesShownPerLine)) +
           QStringLiteral(" \u2026 (linha de %1 bytes; o painel mostra os primeiros %2)")
               .arg(bytes.size())
               .arg(TrafficLogView::kMostBytesShownPerLine);
}

// The length of what shownBytes() gives for `bytes`, counted without building it.
qsizetype shownBytesLength(QByteArrayView bytes) {
    if (bytes.size() > TrafficLogView::kMostBytesShownPerLine) {
        return shownBytes(bytes).size();
    }
    return link::readableLength(bytes);
}

qint32 replyTookMs(const link::LineTiming& timing) {
    if (!timing.isReply()) {
        return LoggedLine::kNoReply;
    }
    const qint64 ms = (std::max<qint64>(timing.replyTookNs(), 0) + 500'000) / 1'000'000;
    return qint32(std::min<qint64>(ms, std::numeric_limits<qint32>::max()));
}

bool isCutMarker(const QTextBlock& block) {
    return block.length() == TrafficLog::kCutMarker.size() + 1 &&
           block.text() == TrafficLog::kCutMarker;
}

}  // namespace

TrafficLogView::TrafficLogView(QPlainTextEdit& panel, QObject* parent)
    : TrafficLogView(panel, TrafficLog::kBound, kPanelBound, parent) {}

TrafficLogView::TrafficLogView(QPlainTextEdit& panel, TrafficLog::Bound logBound,
                               PanelBound panelBound, QObject* parent)
    : QObject(parent), panel_(panel), panelBound_(panelBound), log_(logBound) {
    // An undo stack would keep every line cut from the panel.
    panel_.setUndoRedoEnabled(false);
    sinceFreedMemory_.start();
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TrafficLogView::showNextPass);
    connect(panel_.document(), &QTextDocument::contentsChange, this,
            [this](int, int, int charsAdded) { noteTyping(charsAdded); });
}

void TrafficLogView::noteTyping(int charsAdded) {
    if (!ownEdit_ && charsAdded > 0) {
        typedText_ = true;
    }
}

void TrafficLogView::append(const QByteArray& line, const link::LineTiming& timing) {
    appendAt(line, QDateTime::currentMSecsSinceEpoch(), replyTookMs(timing));
}

void TrafficLogView::appendAt(const QByteArray& line, qint64 loggedAtMs, qint32 tookMs) {
    if (!hasWaiting()) {
        oldestWaiting_.start();
        flushTimer_.start(kBatchPeriod);
    }
    log_.append(line, loggedAtMs, tookMs);
    if (oldestWaiting_.elapsed() >= kLongestDelay.count()) {
        showNextPass();
    }
}

void TrafficLogView::flush() {
    showWaiting(log_.size(), panelBound_.characters);
    flushTimer_.stop();
}

// One pass of a backlog; the rest follows on the next round of the event loop.
void TrafficLogView::showNextPass() {
    showWaiting(kMostLinesPerPass, kMostCharactersPerPass);
    if (!hasWaiting()) {
        flushTimer_.stop();
        return;
    }
    oldestWaiting_.start();
    flushTimer_.start(0);
}

void TrafficLogView::showWaiting(qsizetype mostLines, qsizetype mostCharacters) {
    if (!hasWaiting()) {
        return;
    }
    const QScopedValueRollback ownEdit(ownEdit_, true);
    QScrollBar* scrollBar = panel_.verticalScrollBar();
    const bool followEnd = scrollBar->value() == scrollBar->maximum();
    // The line at the top of the view, followed through the edits below (a cursor moves
    // with the text around it), and how far down its panel line the view starts.
    const QTextCursor top = panel_.cursorForPosition(QPoint(0, 0));
    const int linesIntoTop = scrollBar->value() - top.block().firstLineNumber();

    skipWhatThePanelCannotHold();
    // Insert at the end through a cursor of our own, so the operator's cursor and
    // selection in the editable panel stay where they are.
    const QString text = takeWaitingText(mostLines, mostCharacters);
    QTextCursor end(panel_.document());
    end.movePosition(QTextCursor::End);
    end.insertText(panel_.document()->isEmpty() ? text : u'\n' + text);
    cutPanelToBound();

    scrollBar->setValue(followEnd ? scrollBar->maximum()
                                  : top.block().firstLineNumber() + linesIntoTop);
    returnFreedMemoryAfterCuts();
}

// Only while lines are cut: a log that only grows frees nothing worth the walk.
void TrafficLogView::returnFreedMemoryAfterCuts() {
    if ((log_.droppedLines() == droppedWhenFreed_ && !panelCutSinceFreed_) ||
        sinceFreedMemory_.elapsed() < std::chrono::milliseconds(kFreedMemoryPeriod).count()) {
        return;
    }
    platform::returnFreedMemory();
    droppedWhenFreed_ = log_.droppedLines();
    panelCutSinceFreed_ = false;
    sinceFreedMemory_.start();
}

// When more waits than the panel can hold (or the log dropped lines before they were
// shown), the panel starts over at the cut marker with the most recent lines that fit:
// the rest would be cut from the panel as soon as it was in.
void TrafficLogView::skipWhatThePanelCannotHold() {
    const qint64 oldestWaiting = std::max(nextToShow_, log_.droppedLines());
    qint64 first = log_.endLine();
    qsizetype characters = TrafficLog::kCutMarker.size() + 1;
    while (first > oldestWaiting) {
        characters += shownLength(first - 1) + 1;
        if (log_.endLine() - first + 1 >= panelBound_.lines ||
            characters > panelBound_.characters) {
            break;
        }
        --first;
    }
    if (first == nextToShow_) {
        return;
    }
    panel_.clear();
    panelCutSinceFreed_ = true;
    QTextCursor(panel_.document()).insertText(TrafficLog::kCutMarker);
    nextToShow_ = first;
}

// The readable form of the next waiting lines, one pass's worth (at least one line).
QString TrafficLogView::takeWaitingText(qsizetype mostLines, qsizetype mostCharacters) {
    QString text;
    for (qsizetype lines = 0; hasWaiting() && lines < mostLines; ++lines) {
        const QString line = shownLine(nextToShow_);
        if (lines > 0 && text.size() + line.size() > mostCharacters) {
            break;
        }
        if (lines > 0) {
            text += u'\n';
        }
        text += line;
        ++nextToShow_;
    }
    return text;
}

// Drops the panel's oldest whole lines beyond its bound, keeping (or putting) the cut
// marker first.
void TrafficLogView::cutPanelToBound() {
    QTextDocument* document = panel_.document();
    int blocks = document->blockCount();
    qsizetype characters = document->characterCount();
    if (blocks <= panelBound_.lines && characters <= panelBound_.characters) {
        return;
    }
    QTextBlock from = document->firstBlock();
    const bool marked = isCutMarker(from);
    if (marked) {
        from = from.next();
    } else {
        ++blocks;
        characters += TrafficLog::kCutMarker.size() + 1;
    }
    QTextBlock to = from;
    const QTextBlock last = document->lastBlock();
    while (to != last && (blocks > panelBound_.lines || characters > panelBound_.characters)) {
        characters -= to.length();
        --blocks;
        to = to.next();
    }
    if (to == from) {
        return;
    }
    QTextCursor cut(document);
    cut.setPosition(from.position());
    cut.setPosition(to.position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    panelCutSinceFreed_ = true;
    if (!marked) {
        cut.insertText(TrafficLog::kCutMarker + u'\n');
    }
}

QString TrafficLogView::shownLine(qint64 number) const {
    const QString bytes = shownBytes(log_.bytesOf(number));
    return showTimes_ ? panelTimes(log_.timesOf(number)) + bytes : bytes;
}

qsizetype TrafficLogView::shownLength(qint64 number) const {
    const qsizetype bytes = shownBytesLength(log_.bytesOf(number));
    return showTimes_ ? panelTimesLength(log_.timesOf(number)) + bytes : bytes;
}

void TrafficLogView::setShowTimes(bool show) {
    if (show == showTimes_) {
        return;
    }
    showTimes_ = show;
    redraw();
}

// The panel again from the log: every line kept is waiting once more, and the panel takes
// the most recent of them that it can hold, after the cut marker when older ones are gone.
void TrafficLogView::redraw() {
    flushTimer_.stop();
    const QScopedValueRollback ownEdit(ownEdit_, true);
    typedText_ = false;
    panel_.clear();
    panelCutSinceFreed_ = true;
    nextToShow_ = 0;
    flush();
}

void TrafficLogView::clear() {
    flushTimer_.stop();
    log_.clear();
    nextToShow_ = 0;
    droppedWhenFreed_ = 0;
    const QScopedValueRollback ownEdit(ownEdit_, true);
    typedText_ = false;
    panel_.clear();
}

}  // namespace relay::ui
