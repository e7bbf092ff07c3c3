// The log panel: one panel line per log line whatever bytes it carries, cheap appends by
// the hundred thousand, and a view that stays where the operator scrolled to.

#include <time.h>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include "ui/traffic_log_view.h"

using relay::ui::TrafficLogView;

namespace {

qint64 cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

class TrafficLogTest : public QObject {
    Q_OBJECT

private slots:
    void eachLogLineStaysOnePanelLine();
    void aHundredThousandLinesStayCheap();
    void busyLoopStillShowsTheLogWithinASecond();
    void viewFollowsTheEndOnlyWhileItIsThere();
};

void TrafficLogTest::eachLogLineStaysOnePanelLine() {
    QPlainTextEdit panel;
    TrafficLogView view(panel);
    view.append("[>] 3;1;L;0;\r");
    view.append(QByteArray("[<] a\r\nb\0c", 10));
    view.append("[<] ");
    QTRY_COMPARE(panel.document()->blockCount(), 3);
    QCOMPARE(panel.toPlainText(), QStringLiteral("[>] 3;1;L;0;\\r\n[<] a\\r\\nb\\x00c\n[<] "));
}

// Lines come in bursts (a chatty board, a long session) with the loop running in between.
void TrafficLogTest::aHundredThousandLinesStayCheap() {
    QPlainTextEdit panel;
    panel.resize(300, 400);
    panel.show();
    TrafficLogView view(panel);
    constexpr int kLines = 100'000;
    constexpr int kBurst = 50;
    // The process's CPU time, painter thread included: the cost of the work, which a loaded
    // machine does not stretch as it stretches the wall clock.
    const qint64 before = cpuMs();
    for (int i = 0; i < kLines; ++i) {
        view.append("[<] 2;" + QByteArray::number(i) + ";1;\r");
        if (i % kBurst == kBurst - 1) {
            QCoreApplication::processEvents();
        }
    }
    view.flush();
    const qint64 elapsed = cpuMs() - before;
    QCOMPARE(panel.document()->blockCount(), kLines);
    QCOMPARE(panel.document()->lastBlock().text(), QStringLiteral("[<] 2;99999;1;\\r"));
    QVERIFY2(elapsed < 10'000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

void TrafficLogTest::busyLoopStillShowsTheLogWithinASecond() {
    QPlainTextEdit panel;
    TrafficLogView view(panel);
    QElapsedTimer clock;
    clock.start();
    // A line every few milliseconds, and never a return to the event loop.
    while (clock.elapsed() < TrafficLogView::kLongestDelay.count() + 200) {
        view.append("[<] x");
        QTest::qSleep(5);
    }
    QVERIFY(!panel.toPlainText().isEmpty());
}

void TrafficLogTest::viewFollowsTheEndOnlyWhileItIsThere() {
    QPlainTextEdit panel;
    panel.resize(300, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    TrafficLogView view(panel);
    QScrollBar* bar = panel.verticalScrollBar();
    for (int i = 0; i < 500; ++i) {
        view.append("[>] line");
    }
    view.flush();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    view.append("[<] more");
    view.flush();
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(10);
    view.append("[<] while reading");
    view.flush();
    QCOMPARE(bar->value(), 10);
}

QTEST_MAIN(TrafficLogTest)
#include "ui_traffic_log_test.moc"
