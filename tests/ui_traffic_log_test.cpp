// The log panel: one panel line per log line whatever bytes it carries, cheap appends by
// the hundred thousand, a log and a panel bounded to their most recent whole lines with the
// cut marked once, and a view that stays where the operator scrolled to.

#include <time.h>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QtTest>

#include "link/exchange.h"
#include "link/traffic_text.h"
#include "port/system_reply_timer.h"
#include "ui/Unit1.h"
#include "ui/traffic_log_view.h"

using relay::ui::TForm1;
using relay::ui::TrafficLog;
using relay::ui::TrafficLogView;

namespace {

qint64 cpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Line `number` of a flood: its number, then filler bytes up to `size` bytes in all.
QByteArray floodLine(qint64 number, qsizetype size, char filler) {
    QByteArray line = "[<] " + QByteArray::number(number) + ';';
    return line + QByteArray(std::max<qsizetype>(0, size - line.size()), filler);
}

// The panel's lines after the cut marker must be the log's last lines, whole and in order.
void verifyPanelIsTheLogsTail(const QPlainTextEdit& panel, const TrafficLog& log) {
    const QTextDocument* document = panel.document();
    QTextBlock block = document->firstBlock();
    QCOMPARE(block.text(), TrafficLog::kCutMarker);
    const qint64 first = log.endLine() - (document->blockCount() - 1);
    QVERIFY(first >= log.droppedLines());
    for (qint64 number = first; number < log.endLine(); ++number) {
        block = block.next();
        QCOMPARE(block.text(), relay::link::readableLine(log.line(number).bytes));
    }
}

int markerCount(const QPlainTextEdit& panel) {
    return int(panel.toPlainText().split(u'\n').count(TrafficLog::kCutMarker));
}

}  // namespace

class TrafficLogTest : public QObject {
    Q_OBJECT

private slots:
    void eachLogLineStaysOnePanelLine();
    void aHundredThousandLinesStayCheap();
    void logAndPanelKeepTheMostRecentWholeLines_data();
    void logAndPanelKeepTheMostRecentWholeLines();
    void cutMarkerCannotBeTakenForTraffic();
    void limparEmptiesTheLogAndTheCut();
    void anOverlongLineIsShownInPartAndKeptWhole();
    void busyLoopStillShowsTheLogWithinASecond();
    void viewFollowsTheEndOnlyWhileItIsThere();
    void readerKeepsTheirLinesAndSelectionThroughACut_data();
    void readerKeepsTheirLinesAndSelectionThroughACut();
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
    QCOMPARE(view.log().size(), kLines);
    QCOMPARE(panel.document()->blockCount(), TrafficLogView::kPanelBound.lines);
    QCOMPARE(panel.document()->lastBlock().text(), QStringLiteral("[<] 2;99999;1;\\r"));
    QVERIFY2(elapsed < 10'000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
}

// The bounds as the window has them: many short lines reach the bound in lines, lines of
// zero bytes (4 characters each on the panel) the bound in bytes and the panel's bound in
// characters; either way enough is dropped that the log reuses the memory of its oldest
// chunks. The panel takes lines in passes of different sizes, so it is cut in passes
// and, when more waits than it holds, started over.
void TrafficLogTest::logAndPanelKeepTheMostRecentWholeLines_data() {
    QTest::addColumn<qsizetype>("lineSize");
    QTest::addColumn<char>("filler");
    QTest::addColumn<qint64>("lines");
    QTest::addColumn<int>("linesPerPass");
    constexpr TrafficLog::Bound bound = TrafficLog::kBound;
    QTest::newRow("short lines") << qsizetype(14) << ';' << qint64(bound.lines + 100'000) << 7'000;
    QTest::newRow("lines of zero bytes")
        << qsizetype(259) << '\0' << qint64(bound.bytes / 259 + 10'000) << 40'000;
}

void TrafficLogTest::logAndPanelKeepTheMostRecentWholeLines() {
    QFETCH(qsizetype, lineSize);
    QFETCH(char, filler);
    QFETCH(qint64, lines);
    QFETCH(int, linesPerPass);
    QPlainTextEdit panel;
    TrafficLogView view(panel);
    for (qint64 number = 0; number < lines; ++number) {
        view.append(floodLine(number, lineSize, filler));
        if (number % linesPerPass == linesPerPass - 1) {
            view.flush();
        }
    }
    view.flush();

    const TrafficLog& log = view.log();
    QVERIFY(log.size() <= TrafficLog::kBound.lines);
    QVERIFY(log.byteCount() <= TrafficLog::kBound.bytes);
    QVERIFY(log.droppedLines() > 0);
    QCOMPARE(log.endLine(), lines);
    for (qint64 number = log.droppedLines(); number < lines; ++number) {
        QCOMPARE(log.line(number).bytes, floodLine(number, lineSize, filler));
    }
    QVERIFY(log.line(lines - 1).loggedAtMs >= log.line(log.droppedLines()).loggedAtMs);

    QVERIFY(panel.document()->blockCount() <= TrafficLogView::kPanelBound.lines);
    QVERIFY(panel.document()->characterCount() <= TrafficLogView::kPanelBound.characters);
    QCOMPARE(markerCount(panel), 1);
    verifyPanelIsTheLogsTail(panel, log);
}

void TrafficLogTest::cutMarkerCannotBeTakenForTraffic() {
    const QString& marker = TrafficLog::kCutMarker;
    QVERIFY(!marker.startsWith(QLatin1String("[>] ")) && !marker.startsWith(QLatin1String("[<] ")));
    // A readable line is plain ASCII whatever the bytes were.
    const bool hasNonAscii =
        std::any_of(marker.begin(), marker.end(), [](QChar c) { return c.unicode() > 0x7E; });
    QVERIFY(hasNonAscii);
}

// The window as the operator has it: a board floods it past the log's bound, a line is
// still waiting for the panel, then "Limpar".
void TrafficLogTest::limparEmptiesTheLogAndTheCut() {
    relay::ui::TVaComm port;
    relay::port::SystemReplyTimer timer;
    TForm1 window(port, timer);
    relay::ui::Form1 = &window;
    const auto forgetWindow = qScopeGuard([] { relay::ui::Form1 = nullptr; });
    const qint64 lines = TrafficLog::kBound.bytes / 259 + 1'000;
    for (qint64 number = 0; number < lines; ++number) {
        emit window.exchange().lineLogged(floodLine(number, 259, '\0'));
    }
    window.trafficLog().flush();
    QCOMPARE(window.logPanel()->document()->firstBlock().text(), TrafficLog::kCutMarker);
    QVERIFY(window.trafficLog().log().byteCount() <= TrafficLog::kBound.bytes);
    emit window.exchange().lineLogged("[<] waiting");

    QTest::mouseClick(window.clearButton(), Qt::LeftButton);
    const TrafficLog& log = window.trafficLog().log();
    QCOMPARE(log.size(), 0);
    QCOMPARE(log.droppedLines(), 0);
    QVERIFY(window.logPanel()->document()->isEmpty());
    emit window.exchange().lineLogged("[>] 2;1;\r");
    window.trafficLog().flush();
    QCOMPARE(window.logPanel()->toPlainText(), QStringLiteral("[>] 2;1;\\r"));
}

// Only a pasted timing text can make such a line; the panel must not take megabytes of it.
void TrafficLogTest::anOverlongLineIsShownInPartAndKeptWhole() {
    QPlainTextEdit panel;
    TrafficLogView view(panel);
    const QByteArray command = "[>] 3;1;L;" + QByteArray(1 << 20, '\0') + ";\r";
    view.append(command);
    view.append("[<] ok");
    view.flush();
    QCOMPARE(view.log().line(0).bytes, command);
    const QString shown = panel.document()->firstBlock().text();
    const QString head =
        relay::link::readableLine(command.first(TrafficLogView::kMostBytesShownPerLine));
    QVERIFY(shown.startsWith(head));
    QVERIFY(shown.size() < head.size() + 100);
    QVERIFY(shown.contains(QString::number(command.size())));
    QCOMPARE(panel.document()->lastBlock().text(), QStringLiteral("[<] ok"));
}

void TrafficLogTest::busyLoopStillShowsTheLogWithinASecond() {
    QPlainTextEdit panel;
    TrafficLogView view(panel);
    QElapsedTimer clock;
    clock.start();
    // A line every few milliseconds, and never a return to the event loop, until the panel
    // shows them or the longest delay has passed with some to spare. The sleep is the busy
    // loop's own work: no event is there to wait on.
    while (panel.document()->isEmpty() &&
           clock.elapsed() < TrafficLogView::kLongestDelay.count() + 200) {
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

// The operator scrolled up and selected a line while the board goes on talking: the oldest
// lines leave the panel, yet the same lines stay in view and the selection stays whole.
// Long lines wrap, so a panel line is several lines of the view.
void TrafficLogTest::readerKeepsTheirLinesAndSelectionThroughACut_data() {
    QTest::addColumn<qsizetype>("lineSize");
    QTest::newRow("short lines") << qsizetype(16);
    QTest::newRow("lines that wrap") << qsizetype(150);
}

void TrafficLogTest::readerKeepsTheirLinesAndSelectionThroughACut() {
    QFETCH(qsizetype, lineSize);
    QPlainTextEdit panel;
    panel.resize(300, 200);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    TrafficLogView view(panel, TrafficLog::kBound, {300, 1'000'000});
    int number = 0;
    for (; number < 280; ++number) {
        view.append(floodLine(number, lineSize, 'x'));
    }
    view.flush();
    QScrollBar* bar = panel.verticalScrollBar();
    QTextCursor selection(panel.document()->findBlockByNumber(200));
    selection.select(QTextCursor::BlockUnderCursor);
    panel.setTextCursor(selection);
    const QString selected = panel.textCursor().selectedText();
    bar->setValue(panel.document()->findBlockByNumber(150).firstLineNumber());
    const QString topLine = panel.cursorForPosition(QPoint(1, 1)).block().text();
    QCOMPARE(topLine, QString::fromLatin1(floodLine(150, lineSize, 'x')));

    for (; number < 380; ++number) {
        view.append(floodLine(number, lineSize, 'x'));
        if (number % 30 == 0) {
            view.flush();
        }
    }
    view.flush();
    QCOMPARE(panel.document()->firstBlock().text(), TrafficLog::kCutMarker);
    QCOMPARE(panel.cursorForPosition(QPoint(1, 1)).block().text(), topLine);
    QCOMPARE(panel.textCursor().selectedText(), selected);
    QVERIFY(bar->value() < bar->maximum());
}

QTEST_MAIN(TrafficLogTest)
#include "ui_traffic_log_test.moc"
