// The log panel's context menu as the operator meets it: Qt's own entries and dialogs in
// Portuguese, the edit entries, "Limpar", "Mostrar horários" over lines already there and
// lines to come, how long a reply took from the board on a pseudo-terminal, and
// "Salvar registro..." read back line by line, including a log cut by its bound and files
// that cannot be written.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "link/exchange.h"
#include "link/traffic_text.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/traffic_line_text.h"
#include "ui/traffic_log_file.h"
#include "ui/traffic_log_menu.h"
#include "ui/traffic_log_view.h"

using namespace std::chrono_literals;
using relay::link::LineTiming;
using relay::testing::FakeLine;
using relay::ui::Form1;
using relay::ui::TForm1;
using relay::ui::TrafficLog;
using relay::ui::TrafficLogMenu;

namespace {

constexpr qint64 kMsNs = 1'000'000;

// An entry's text as the operator reads it: without its shortcut key and its accelerator.
QString entryText(const QAction* action) {
    return action->text().remove(u'&').section(u'\t', 0, 0);
}

QAction* entry(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (entryText(action) == text) {
            return action;
        }
    }
    return nullptr;
}

// Lines of every kind: a command, its reply that took 103 ms, bytes no command waited for,
// and bytes the panel shows escaped.
void logSomeTraffic(const TForm1& window) {
    relay::link::Exchange& exchange = window.exchange();
    emit exchange.lineLogged("[>] 3;1;L;500;\r");
    emit exchange.lineLogged("[<] OK;\r", LineTiming{1'000 * kMsNs, 1'103 * kMsNs});
    emit exchange.lineLogged(QByteArray("[<] \\\x00\xFF\n", 8));
    emit exchange.lineLogged("[>] 2;1;\r");
    emit exchange.lineLogged("[<] 2;1;\r", LineTiming{2'000 * kMsNs, 2'100 * kMsNs + 499'999});
}

QStringList panelLines(const TForm1& window) {
    window.trafficLog().flush();
    const QString text = window.logPanel()->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

QStringList readableLogLines(const TrafficLog& log) {
    QStringList lines;
    for (qint64 number = log.droppedLines(); number < log.endLine(); ++number) {
        lines << relay::link::readableLine(log.line(number).bytes);
    }
    return lines;
}

QStringList fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// A saved line must give back the log line's time to the millisecond and its readable
// form whole.
void verifySavedLines(const QStringList& saved, const TrafficLog& log) {
    QCOMPARE(saved.size(), log.size());
    for (qint64 number = log.droppedLines(); number < log.endLine(); ++number) {
        const QString& line = saved.at(number - log.droppedLines());
        const QString iso = line.section(u' ', 0, 0);
        const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
        QVERIFY2(time.isValid(), qPrintable(line));
        QCOMPARE(time.toMSecsSinceEpoch(), log.line(number).loggedAtMs);
        QCOMPARE(line.mid(iso.size() + 1), relay::link::readableLine(log.line(number).bytes));
    }
}

}  // namespace

class LogMenuTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void qtsOwnTextsArePortuguese();
    void rightClickOpensTheEditEntriesThenTheLogs();
    void editEntriesCopyWhatIsSelected();
    void limparEntryEmptiesTheLog();
    void showTimesOnAndOffOverTheSameLines();
    void showTimesOverACutLogKeepsTheCut();
    void showTimesAsksBeforeTypedTextGoes_data();
    void showTimesAsksBeforeTypedTextGoes();
    void replyTimeRunsFromTheCommandToTheReplyFramed();
    void savedFileReadsBackAsTheLogsLines();
    void savedFileOfACutLogStartsWithTheCut();
    void fileThatCannotBeWrittenGivesOneMessage_data();
    void fileThatCannotBeWrittenGivesOneMessage();
    void nodeThatIsNoFileIsRefusedAndKept_data();
    void nodeThatIsNoFileIsRefusedAndKept();
    void linkToAFileIsSavedThrough();
    void fullDiskIsNamed();
    void dialogRunsAfterThePopupMenuIsGone_data();
    void dialogRunsAfterThePopupMenuIsGone();

private:
    std::unique_ptr<QMenu> menu();
    // Triggers the entry of a fresh menu, then runs what it queued.
    void pick(const QString& text);
    void saveTo(const QString& path);

    QTemporaryDir folder_;
};

void LogMenuTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
    QVERIFY(folder_.isValid());
}

void LogMenuTest::init() {
    setUpWindow(Board::Fake);
}

void LogMenuTest::cleanup() {
    tearDownWindow();
}

std::unique_ptr<QMenu> LogMenuTest::menu() {
    return std::unique_ptr<QMenu>(window_->trafficLogMenu().create(QPoint(10, 10)));
}

void LogMenuTest::pick(const QString& text) {
    entry(*menu(), text)->trigger();
    QCoreApplication::sendPostedEvents(&window_->trafficLogMenu(), QEvent::MetaCall);
}

void LogMenuTest::saveTo(const QString& path) {
    window_->trafficLogMenu().replaceFileChooser([path] { return path; });
    pick(TrafficLogMenu::kSaveText);
}

// What Qt draws itself, beside the panel's Portuguese captions.
void LogMenuTest::qtsOwnTextsArePortuguese() {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Ok);
    QCOMPARE(box.button(QMessageBox::Cancel)->text().remove(u'&'), QStringLiteral("Cancelar"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Save").remove(u'&'),
             QStringLiteral("Salvar"));
    // The panel's own captions are not translated.
    QCOMPARE(window_->clearButton()->text(), QStringLiteral("Limpar"));
}

void LogMenuTest::rightClickOpensTheEditEntriesThenTheLogs() {
    QWidget* viewport = window_->logPanel()->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &click);

    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(popup != nullptr);
    const auto closePopup = qScopeGuard([popup] { popup->close(); });
    QStringList texts;
    for (const QAction* action : popup->actions()) {
        if (!action->isSeparator()) {
            texts << entryText(action);
        }
    }
    const qsizetype copy = texts.indexOf(QStringLiteral("Copiar"));
    const qsizetype selectAll = texts.indexOf(QStringLiteral("Selecionar tudo"));
    QVERIFY2(copy >= 0 && selectAll > copy, qPrintable(texts.join(u'|')));
    QCOMPARE(texts.mid(texts.size() - 3),
             (QStringList{"Salvar registro...", "Mostrar horários", "Limpar"}));
    QAction* showTimes = entry(*popup, TrafficLogMenu::kShowTimesText);
    QVERIFY(showTimes->isCheckable());
    QVERIFY(!showTimes->isChecked());
}

void LogMenuTest::editEntriesCopyWhatIsSelected() {
    logSomeTraffic(*window_);
    window_->trafficLog().flush();
    QApplication::clipboard()->clear();

    entry(*menu(), QStringLiteral("Selecionar tudo"))->trigger();
    entry(*menu(), QStringLiteral("Copiar"))->trigger();

    QCOMPARE(QApplication::clipboard()->text(), window_->logPanel()->toPlainText());
    QCOMPARE(panelLines(*window_).size(), 5);
}

void LogMenuTest::limparEntryEmptiesTheLog() {
    logSomeTraffic(*window_);
    window_->trafficLog().flush();

    entry(*menu(), TrafficLogMenu::kClearText)->trigger();

    QCOMPARE(window_->trafficLog().log().size(), 0);
    QVERIFY(window_->logPanel()->toPlainText().isEmpty());
    QVERIFY(messages_.isEmpty());
}

// The times of lines logged before the entry was checked as of those logged after; off
// again gives back the panel as it was.
void LogMenuTest::showTimesOnAndOffOverTheSameLines() {
    logSomeTraffic(*window_);
    const QStringList plain = panelLines(*window_);
    QCOMPARE(plain, readableLogLines(window_->trafficLog().log()));

    pick(TrafficLogMenu::kShowTimesText);
    QVERIFY(entry(*menu(), TrafficLogMenu::kShowTimesText)->isChecked());
    emit window_->exchange().lineLogged("[<] 2;0;\r", LineTiming{kMsNs, 251 * kMsNs});

    const QStringList timed = panelLines(*window_);
    const TrafficLog& log = window_->trafficLog().log();
    QCOMPARE(timed.size(), 6);
    const QRegularExpression timeOfDay(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d $"));
    const QStringList replyTimes = {"", "+103 ms ", "", "", "+100 ms ", "+250 ms "};
    for (int number = 0; number < 6; ++number) {
        const QString time = relay::ui::timeOfDay(log.line(number).loggedAtMs) + u' ';
        QVERIFY(timeOfDay.match(time).hasMatch());
        QCOMPARE(timed.at(number),
                 time + replyTimes.at(number) + relay::link::readableLine(log.line(number).bytes));
    }

    pick(TrafficLogMenu::kShowTimesText);
    QCOMPARE(panelLines(*window_), plain + QStringList{"[<] 2;0;\\r"});
}

// Turned on after the log and the panel have both dropped lines: the same most recent lines,
// after the cut marker, now with their times.
void LogMenuTest::showTimesOverACutLogKeepsTheCut() {
    QPlainTextEdit panel;
    relay::ui::TrafficLogView view(panel, TrafficLog::Bound{5, 1'000}, {3, 1'000});
    for (int number = 0; number < 12; ++number) {
        view.append("[<] line " + QByteArray::number(number), {kMsNs, (number + 100) * kMsNs});
    }
    view.flush();
    const QStringList plain = panel.toPlainText().split(u'\n');
    QCOMPARE(plain, (QStringList{TrafficLog::kCutMarker, "[<] line 10", "[<] line 11"}));

    view.setShowTimes(true);
    const QStringList timed = panel.toPlainText().split(u'\n');
    QCOMPARE(timed.size(), 3);
    QCOMPARE(timed.first(), TrafficLog::kCutMarker);
    for (int shown = 1; shown < 3; ++shown) {
        const qint64 number = view.log().endLine() - 3 + shown;
        QCOMPARE(timed.at(shown),
                 relay::ui::panelTimes(view.log().timesOf(number)) + plain.at(shown));
        QVERIFY(timed.at(shown).contains(QStringLiteral(" +%1 ms [<] ").arg(number + 99)));
    }

    view.setShowTimes(false);
    QCOMPARE(panel.toPlainText().split(u'\n'), plain);
}

// Measured on a real line: the board answers 30 ms after the command, then the reply waits
// for its 100 ms of silence.
void LogMenuTest::showTimesAsksBeforeTypedTextGoes_data() {
    QTest::addColumn<bool>("typed");
    QTest::addColumn<bool>("goOn");
    QTest::newRow("nothing typed: no question") << false << true;
    QTest::newRow("typed, the operator keeps it") << true << false;
    QTest::newRow("typed, the operator lets it go") << true << true;
}

// A note typed into the panel among the lines: switching the times asks first. Lines that
// come in meanwhile are no typed text.
void LogMenuTest::showTimesAsksBeforeTypedTextGoes() {
    QFETCH(bool, typed);
    QFETCH(bool, goOn);
    QStringList questions;
    window_->trafficLogMenu().replaceConfirmation([&questions, goOn](const QString& question) {
        questions << question;
        return goOn;
    });
    logSomeTraffic(*window_);
    panelLines(*window_);
    const QString note = QStringLiteral("nota do operador");
    if (typed) {
        window_->logPanel()->moveCursor(QTextCursor::End);
        QTest::keyClicks(window_->logPanel(), u' ' + note);
    }
    emit window_->exchange().lineLogged("[<] 2;0;\r");
    const QString before = panelLines(*window_).join(u'\n');

    pick(TrafficLogMenu::kShowTimesText);

    QCOMPARE(questions.size(), typed ? 1 : 0);
    if (typed) {
        QVERIFY2(questions.first().contains(QStringLiteral("texto digitado")),
                 qPrintable(questions.first()));
    }
    QCOMPARE(window_->trafficLog().showsTimes(), goOn);
    const QString after = panelLines(*window_).join(u'\n');
    if (goOn) {
        QVERIFY(!after.contains(note));
        QCOMPARE(panelLines(*window_).size(), 6);
    } else {
        QCOMPARE(after, before);
        QVERIFY(after.contains(note));
    }
    // Drawn afresh, the panel holds no typed text any more: back again without a question.
    pick(TrafficLogMenu::kShowTimesText);
    QCOMPARE(questions.size(), typed && !goOn ? 2 : typed ? 1 : 0);
}

void LogMenuTest::replyTimeRunsFromTheCommandToTheReplyFramed() {
    line_->answerWith([](const QByteArray&) { return FakeLine::Answer{{30ms, "OK;\r"}}; });
    line_->arrive("hello");
    settle();  // framed as bytes that no command waited for

    click(window_->switchOffButton(4));

    const TrafficLog& log = window_->trafficLog().log();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.line(0).bytes, QByteArray("[<] hello"));
    QVERIFY(!log.line(0).isReply());
    QVERIFY(!log.line(1).isReply());
    QCOMPARE(log.line(2).bytes, QByteArray("[<] OK;\r"));
    // From the command: the board's 30 ms, then the silence after the reply's last byte.
    QCOMPARE(log.line(2).replyTookMs, 130);
    QVERIFY(messages_.isEmpty());
}

void LogMenuTest::savedFileReadsBackAsTheLogsLines() {
    logSomeTraffic(*window_);
    emit window_->exchange().lineLogged("[<] " + QByteArray(70 * 1024, 'x'));
    const QStringList panelBefore = panelLines(*window_);
    const QString path = folder_.filePath(QStringLiteral("registro.txt"));

    saveTo(path);

    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(u'\n')));
    const TrafficLog& log = window_->trafficLog().log();
    QCOMPARE(log.size(), 6);
    verifySavedLines(fileLines(path), log);
    QCOMPARE(panelLines(*window_), panelBefore);

    // A second save over the same file leaves only the new lines; a cancelled dialog
    // writes nothing.
    entry(*menu(), TrafficLogMenu::kClearText)->trigger();
    emit window_->exchange().lineLogged("[>] 2;7;\r");
    saveTo(path);
    verifySavedLines(fileLines(path), log);
    QCOMPARE(fileLines(path).size(), 1);
    saveTo(QString());
    QCOMPARE(fileLines(path).size(), 1);
    QVERIFY(messages_.isEmpty());
}

void LogMenuTest::savedFileOfACutLogStartsWithTheCut() {
    QPlainTextEdit panel;
    relay::ui::TrafficLogView view(panel, TrafficLog::Bound{5, 1'000}, {3, 1'000});
    for (int number = 0; number < 12; ++number) {
        view.append("[<] line " + QByteArray::number(number), {kMsNs, (number + 100) * kMsNs});
    }
    const QString path = folder_.filePath(QStringLiteral("cut.txt"));

    QCOMPARE(relay::ui::saveTrafficLog(view.log(), path), QString());

    QStringList saved = fileLines(path);
    QVERIFY(!saved.isEmpty());
    QCOMPARE(saved.takeFirst(), TrafficLog::kCutMarker);
    verifySavedLines(saved, view.log());
    QCOMPARE(saved.first().section(u' ', 1), QStringLiteral("[<] line 7"));
}

void LogMenuTest::fileThatCannotBeWrittenGivesOneMessage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder that does not exist") << "nowhere/registro.txt"
                                                << "não existe";
    QTest::newRow("a folder") << "."
                              << "é uma pasta";
    QTest::newRow("under a file") << "plain.txt/registro.txt"
                                  << "não é uma pasta";
}

void LogMenuTest::fileThatCannotBeWrittenGivesOneMessage() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QFile plain(folder_.filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    logSomeTraffic(*window_);
    const QString path = QDir::cleanPath(folder_.filePath(name));

    saveTo(path);

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(u'"' + path + u'"'), qPrintable(messages_.first()));
    QVERIFY2(messages_.first().contains(reason), qPrintable(messages_.first()));
    QVERIFY(messages_.first().startsWith(QStringLiteral("Não foi possível salvar o registro")));
    QCOMPARE(window_->trafficLog().log().size(), 5);
}

// The kind of node at a path, not following a link: S_IFIFO, S_IFCHR, ...; 0 for none.
mode_t nodeKind(const QString& path, bool followLink = false) {
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    const int result =
        followLink ? ::stat(name.constData(), &status) : ::lstat(name.constData(), &status);
    return result == 0 ? (status.st_mode & S_IFMT) : 0;
}

void LogMenuTest::nodeThatIsNoFileIsRefusedAndKept_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("a FIFO") << "fifo" << false;
    QTest::newRow("a link to a FIFO") << "fifo" << true;
    QTest::newRow("a character device") << "device" << false;
    QTest::newRow("a link to a character device") << "device" << true;
}

// A node under the chosen name stays what it was: the panel run as root would otherwise
// turn /dev/null into a file. The device made here is a /dev/null of the test's own.
void LogMenuTest::nodeThatIsNoFileIsRefusedAndKept() {
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QTemporaryDir folder;
    const QString node = folder.filePath(kind);
    const QByteArray name = QFile::encodeName(node);
    if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
        QSKIP("making a device node needs root");
    }
    const mode_t before = nodeKind(node);
    const QString path = throughLink ? folder.filePath(QStringLiteral("link")) : node;
    if (throughLink) {
        QVERIFY(QFile::link(node, path));
    }
    logSomeTraffic(*window_);

    saveTo(path);

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(u'"' + path + u'"') &&
                 messages_.first().contains(QStringLiteral("não é um arquivo comum")),
             qPrintable(messages_.first()));
    QCOMPARE(nodeKind(node), before);
    if (throughLink) {
        QCOMPARE(nodeKind(path), mode_t(S_IFLNK));
    }
    QCOMPARE(QDir(folder.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             throughLink ? 2 : 1);
}

// A link to a regular file is saved through: the file gets the lines, the link stays.
void LogMenuTest::linkToAFileIsSavedThrough() {
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("registro.txt"));
    const QString link = folder.filePath(QStringLiteral("atalho.txt"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::link(target, link));
    logSomeTraffic(*window_);

    saveTo(link);

    QCOMPARE(messages_, QStringList());
    QCOMPARE(nodeKind(link), mode_t(S_IFLNK));
    verifySavedLines(fileLines(target), window_->trafficLog().log());
}

// A disk with no room left, as a 64 KiB tmpfs (mounting it needs root): the message names
// the full disk, not an unknown error, and no partial file is left.
void LogMenuTest::fullDiskIsNamed() {
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0) {
        QSKIP("mounting a small tmpfs needs root");
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    relay::link::Exchange& exchange = window_->exchange();
    const QByteArray line(1000, 'x');
    for (int count = 0; count < 200; ++count) {
        emit exchange.lineLogged(relay::link::Exchange::kReceivedPrefix + line);
    }
    const QString path = folder.filePath(QStringLiteral("registro.txt"));

    saveTo(path);

    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_.first().contains(QStringLiteral("o disco está cheio")) &&
                 messages_.first().contains(QStringLiteral("ENOSPC")),
             qPrintable(messages_.first()));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void LogMenuTest::dialogRunsAfterThePopupMenuIsGone_data() {
    QTest::addColumn<QString>("entryText");
    QTest::newRow("the file dialog of \"Salvar registro...\"") << TrafficLogMenu::kSaveText;
    QTest::newRow("the question of \"Mostrar horários\" over typed text")
        << TrafficLogMenu::kShowTimesText;
}

// The operator's path: a right click opens the popup (deleted on close), a mouse click on the
// entry picks it from the program's event loop, and the entry's dialog runs an event loop of
// its own, as a modal dialog does. Run inside the entry's handler, the dialog's loop is where
// the popup can be deleted while its mouse release is still being handled (the crash under
// wine). The dialog must come once the menu's handling has ended and the popup is gone, and
// the entry still does what it should.
void LogMenuTest::dialogRunsAfterThePopupMenuIsGone() {
    QFETCH(QString, entryText);
    logSomeTraffic(*window_);
    window_->trafficLog().flush();
    window_->logPanel()->moveCursor(QTextCursor::End);
    QTest::keyClicks(window_->logPanel(), QStringLiteral(" nota"));
    const QString path = folder_.filePath(QStringLiteral("depois-do-menu.txt"));
    QPointer<QMenu> popup;
    int dialogs = 0;
    bool popupGoneAtTheDialog = false;
    const auto runDialog = [&] {
        ++dialogs;
        popupGoneAtTheDialog = popup.isNull();
        QEventLoop dialogLoop;
        QTimer::singleShot(0, &dialogLoop, &QEventLoop::quit);
        dialogLoop.exec();
    };
    window_->trafficLogMenu().replaceFileChooser([&] {
        runDialog();
        return path;
    });
    window_->trafficLogMenu().replaceConfirmation([&](const QString&) {
        runDialog();
        return true;
    });
    QWidget* viewport = window_->logPanel()->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &rightClick);
    popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(popup != nullptr);
    QVERIFY(popup->testAttribute(Qt::WA_DeleteOnClose));
    QAction* picked = entry(*popup, entryText);
    QVERIFY(picked != nullptr);

    // From the program's own event loop, as the operator's click comes.
    QEventLoop programLoop;
    QTimer::singleShot(0, popup, [&] {
        QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, {},
                          popup->actionGeometry(picked).center());
    });
    QTimer::singleShot(0, &programLoop,
                       [&] { QTimer::singleShot(0, &programLoop, &QEventLoop::quit); });
    programLoop.exec();
    QTRY_COMPARE(dialogs, 1);

    QVERIFY(popupGoneAtTheDialog);
    QTRY_VERIFY(popup.isNull());
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(u'\n')));
    if (entryText == TrafficLogMenu::kSaveText) {
        verifySavedLines(fileLines(path), window_->trafficLog().log());
    } else {
        QVERIFY(window_->trafficLog().showsTimes());
    }
}

QTEST_MAIN(LogMenuTest)
#include "ui_log_menu_test.moc"
