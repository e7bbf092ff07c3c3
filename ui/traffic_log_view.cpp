#include "ui/traffic_log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "link/traffic_text.h"

namespace relay::ui {

TrafficLogView::TrafficLogView(QPlainTextEdit& panel, QObject* parent)
    : QObject(parent), panel_(panel) {
    flushTimer_.setSingleShot(true);
    connect(&flushTimer_, &QTimer::timeout, this, &TrafficLogView::showNextPass);
}

void TrafficLogView::append(const QByteArray& line) {
    if (waiting_.isEmpty()) {
        oldestWaiting_.start();
        flushTimer_.start(kBatchPeriod);
    }
    waiting_ << link::readableLine(line);
    if (oldestWaiting_.elapsed() >= kLongestDelay.count()) {
        showNextPass();
    }
}

void TrafficLogView::flush() {
    showWaiting(waiting_.size());
    flushTimer_.stop();
}

// One pass of a backlog; the rest follows on the next round of the event loop.
void TrafficLogView::showNextPass() {
    showWaiting(kMostLinesPerPass);
    if (waiting_.isEmpty()) {
        flushTimer_.stop();
        return;
    }
    oldestWaiting_.start();
    flushTimer_.start(0);
}

void TrafficLogView::showWaiting(qsizetype mostLines) {
    if (waiting_.isEmpty()) {
        return;
    }
    QScrollBar* scrollBar = panel_.verticalScrollBar();
    const bool followEnd = scrollBar->value() == scrollBar->maximum();
    const int keptPosition = scrollBar->value();

    // Insert at the end through a cursor of our own, so the operator's cursor and
    // selection in the editable panel stay where they are.
    const qsizetype count = std::min(mostLines, waiting_.size());
    const QString text = waiting_.mid(0, count).join(u'\n');
    waiting_.remove(0, count);
    QTextCursor end(panel_.document());
    end.movePosition(QTextCursor::End);
    end.insertText(panel_.document()->isEmpty() ? text : u'\n' + text);

    scrollBar->setValue(followEnd ? scrollBar->maximum() : keptPosition);
}

void TrafficLogView::clear() {
    flushTimer_.stop();
    waiting_.clear();
    panel_.clear();
}

}  // namespace relay::ui
