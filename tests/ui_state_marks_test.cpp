// What the board confirmed, on the state labels, against a board played on a
// pseudo-terminal: a switch marks the labels of the relays it commanded as not confirmed,
// with what was commanded and when (and, for a timing, when the board should switch the
// relay off again); "Estado" clears each mark as it reads that relay and tells when it read
// it; a command that never reached the line marks nothing.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

#include "link/exchange.h"
#include "support/window_fixture.h"
#include "ui/Unit1.h"
#include "ui/application_setup.h"
#include "ui/relay_state_marks.h"
#include "ui/traffic_line_text.h"

using namespace std::chrono_literals;
using relay::testing::FakeLine;
using relay::ui::Form1;
using relay::ui::showsConfirmed;
using relay::ui::Switching;
using relay::ui::TForm1;

namespace {

constexpr qint64 kDayMs = 24 * 3'600'000;

// The times "hh:mm:ss.mmm" a tooltip gives, as milliseconds of the day, in order.
QList<qint64> timesIn(const QString& tip) {
    static const QRegularExpression time(
        QStringLiteral("(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d\\d\\d)"));
    QList<qint64> times;
    for (const QRegularExpressionMatch& match : time.globalMatch(tip)) {
        times << ((match.captured(1).toInt() * 60 + match.captured(2).toInt()) * 60 +
                  match.captured(3).toInt()) *
                         1000 +
                     match.captured(4).toInt();
    }
    return times;
}

qint64 msOfDay(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time().msecsSinceStartOfDay();
}

// Whether a time of day falls between two moments (a span across midnight is not judged).
bool between(qint64 timeOfDayMs, qint64 fromMs, qint64 toMs) {
    const qint64 from = msOfDay(fromMs);
    const qint64 to = msOfDay(toMs);
    return to < from || (from <= timeOfDayMs && timeOfDayMs <= to);
}

QColor textColour(const QLabel& label) {
    return label.palette().color(QPalette::WindowText);
}

// WCAG's contrast ratio of two colours: 1 (the same) to 21 (black on white).
double contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
               0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A mark that does not read as a disabled control: not the disabled grey, as readable on the
// window as body text should be, and not by its colour alone.
bool marksWithoutLookingDisabled(const QLabel& label) {
    const QPalette palette = QApplication::palette(&label);
    const QColor text = textColour(label);
    return text != palette.color(QPalette::Disabled, QPalette::WindowText) &&
           contrast(text, palette.color(QPalette::Window)) >= 4.5 && label.font().italic() &&
           label.width() >= label.sizeHint().width();
}

}  // namespace

class StateMarksTest : public relay::testing::WindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tipsGiveTheirTimes();
    void aSwitchMarksTheRelaysItCommanded_data();
    void aSwitchMarksTheRelaysItCommanded();
    void estadoClearsEachMarkAsItReadsTheRelay();
    void aCommandThatNeverReachedTheLineMarksNothing();

private:
    QColor readColour_;
};

void StateMarksTest::initTestCase() {
    relay::ui::setUpApplication(*qApp);
}

void StateMarksTest::init() {
    // The switching marks tell the wall clock's time of the command, which only the system's
    // timer gives.
    setUpWindow(ptyFor({"aSwitchMarksTheRelaysItCommanded"}));
    if (board_ != nullptr) {
        board_->answerWith([](const QByteArray&) { return relay::pty::Answer{{5ms, "OK;\r"}}; });
    } else {
        line_->answerWith([](const QByteArray&) { return FakeLine::Answer{{5ms, "OK;\r"}}; });
    }
    readColour_ = textColour(*window_->stateLabel(1));
}

void StateMarksTest::cleanup() {
    tearDownWindow();
}

// On explicit moments: the time commanded, and for a timing the time it should end.
void StateMarksTest::tipsGiveTheirTimes() {
    const qint64 at = QDateTime(QDate(2025, 3, 4), QTime(23, 59, 59, 800)).toMSecsSinceEpoch();

    const QString timed = relay::ui::commandedTip(Switching{true, false, at, 1'500});
    QCOMPARE(timesIn(timed), (QList<qint64>{msOfDay(at), msOfDay(at + 1'500)}));
    QVERIFY2(timed.contains(QStringLiteral("00:00:01.300")), qPrintable(timed));
    QVERIFY(timed.contains(QStringLiteral("\"Liga\"")));
    QVERIFY(timed.contains(QStringLiteral("1500 ms")));

    const QString off = relay::ui::commandedTip(Switching{false, true, at, 1'500});
    QCOMPARE(timesIn(off), QList<qint64>{msOfDay(at)});
    QVERIFY(off.contains(QStringLiteral("\"Desliga\" de todos os relés")));
    QCOMPARE(relay::ui::readTip(at), QStringLiteral("Estado lido da placa às 23:59:59.800."));
}

void StateMarksTest::aSwitchMarksTheRelaysItCommanded_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("timing");  // in every timing box
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<QString>("commanded");
    QTest::addColumn<qint64>("offAfterMs");  // -1: no time to switch off
    const QList<int> all = {1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("Liga 2, timing 500") << "bt_L2"
                                        << "500" << QList<int>{2} << "\"Liga\"" << qint64(500);
    QTest::newRow("Liga 2, timing 0") << "bt_L2"
                                      << "0" << QList<int>{2} << "\"Liga\"" << qint64(-1);
    QTest::newRow("Liga 6, timing no number") << "bt_L6"
                                              << "5 s" << QList<int>{6} << "\"Liga\"" << qint64(-1);
    QTest::newRow("Desliga 5") << "bt_D5"
                               << "500" << QList<int>{5} << "\"Desliga\"" << qint64(-1);
    QTest::newRow("Liga all") << "Button2"
                              << "500" << all << "\"Liga\" de todos" << qint64(-1);
    QTest::newRow("Desliga all") << "Button3"
                                 << "500" << all << "\"Desliga\" de todos" << qint64(-1);
}

// The caption stays what "Estado" last read; only its colour and tooltip change.
void StateMarksTest::aSwitchMarksTheRelaysItCommanded() {
    QFETCH(QString, button);
    QFETCH(QString, timing);
    QFETCH(QList<int>, marked);
    QFETCH(QString, commanded);
    QFETCH(qint64, offAfterMs);
    openPort();
    for (int relay = 1; relay <= 7; ++relay) {
        window_->timingBox(relay)->setText(timing);
    }
    window_->stateLabel(6)->setText(QStringLiteral("Ligado"));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    click(window_->findChild<QPushButton*>(button));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    for (int relay = 1; relay <= 7; ++relay) {
        const QLabel& label = *window_->stateLabel(relay);
        QCOMPARE(label.text(), relay == 6 ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
        if (!marked.contains(relay)) {
            QVERIFY(showsConfirmed(label));
            QVERIFY(label.toolTip().isEmpty());
            QCOMPARE(textColour(label), readColour_);
            continue;
        }
        QVERIFY(!showsConfirmed(label));
        QVERIFY(textColour(label) != readColour_);
        QVERIFY(marksWithoutLookingDisabled(label));
        const QString tip = label.toolTip();
        QVERIFY2(tip.contains(commanded), qPrintable(tip));
        const QList<qint64> times = timesIn(tip);
        QCOMPARE(times.size(), offAfterMs < 0 ? 1 : 2);
        QVERIFY2(between(times.first(), before, after), qPrintable(tip));
        if (offAfterMs >= 0) {
            QCOMPARE((times.last() - times.first() + kDayMs) % kDayMs, offAfterMs);
        }
    }
}

// Each label is confirmed when its own reply is in, not before: while relay 5 is read,
// relays 1 to 4 are confirmed and 5 to 7 not yet.
void StateMarksTest::estadoClearsEachMarkAsItReadsTheRelay() {
    click(window_->switchAllOffButton());
    QList<bool> confirmedWhileRelay5WasRead;
    line_->answerWith([&](const QByteArray& command) {
        const int relay = command.mid(2, 1).toInt();
        if (relay == 5) {
            for (int other = 1; other <= 7; ++other) {
                confirmedWhileRelay5WasRead << showsConfirmed(*window_->stateLabel(other));
            }
        }
        return FakeLine::Answer{{5ms, QByteArray("2;") + (relay == 3 ? '1' : '0') + ";\r"}};
    });

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    click(window_->stateButton());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join('\n')));
    QCOMPARE(confirmedWhileRelay5WasRead,
             (QList<bool>{true, true, true, true, false, false, false}));
    for (int relay = 1; relay <= 7; ++relay) {
        const QLabel& label = *window_->stateLabel(relay);
        QCOMPARE(label.text(), relay == 3 ? QStringLiteral("Ligado") : QStringLiteral("Desligado"));
        QVERIFY(showsConfirmed(label));
        QCOMPARE(textColour(label), readColour_);
        QVERIFY(!label.font().italic());
        QVERIFY2(label.toolTip().startsWith(QStringLiteral("Estado lido da placa às ")),
                 qPrintable(label.toolTip()));
        const QList<qint64> times = timesIn(label.toolTip());
        QCOMPARE(times.size(), 1);
        QVERIFY2(between(times.first(), before, after), qPrintable(label.toolTip()));
    }
    // A later switch marks its relay again.
    click(window_->switchOnButton(3));
    QVERIFY(!showsConfirmed(*window_->stateLabel(3)));
    QVERIFY(showsConfirmed(*window_->stateLabel(4)));
}

void StateMarksTest::aCommandThatNeverReachedTheLineMarksNothing() {
    line_->close();
    click(window_->switchOnButton(1));
    click(window_->switchAllOffButton());

    QCOMPARE(messages_.size(), 2);
    for (int relay = 1; relay <= 7; ++relay) {
        QVERIFY(showsConfirmed(*window_->stateLabel(relay)));
        QVERIFY(window_->stateLabel(relay)->toolTip().isEmpty());
    }
}

QTEST_MAIN(StateMarksTest)
#include "ui_state_marks_test.moc"
