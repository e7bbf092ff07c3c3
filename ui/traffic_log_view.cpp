#include "ui/traffic_log_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include "link/traffic_text.h"

namespace relay::ui {

TrafficLogView::TrafficLogView(QPlainTextEdit& panel, QObject* parent)
    : QObject(parent), panel_(panel) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    connect(&flushTimer_, &QTimer::timeout, this, &TrafficLogView::flush);
}

void TrafficLogView::append(const QByteArray& line) {
    if (waiting_.isEmpty()) {
        oldestWaiting_.start();
        flushTimer_.start();
    }
    waiting_ << link::readableLine(line);
    if (oldestWaiting_.elapsed() >= kLongestDelay.count()) {
        flush();
    }
}

void TrafficLogView::flush() {
    flushTimer_.stop();
    if (waiting_.isEmpty()) {
        return;
    }
    QScrollBar* scrollBar = panel_.verticalScrollBar();
    const bool followEnd = scrollBar->value() == scrollBar->maximum();
    const int keptPosition = scrollBar->value();

    // Insert at the end through a cursor of our own, so the operator's cursor and
    // selection in the editable panel stay where they are.
    QTextCursor end(panel_.document());
    end.movePosition(QTextCursor::End);
    const QString text = waiting_.join(u'\n');
    end.insertText(panel_.document()->isEmpty() ? text : u'\n' + text);
    waiting_.clear();

    scrollBar->setValue(followEnd ? scrollBar->maximum() : keptPosition);
}

void TrafficLogView::clear() {
    flushTimer_.stop();
    waiting_.clear();
    panel_.clear();
}

}  // namespace relay::ui
