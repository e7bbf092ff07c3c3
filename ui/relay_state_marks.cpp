#include "ui/relay_state_marks.h"

#include <QDateTime>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <chrono>

#include "ui/traffic_line_text.h"

namespace relay::ui {
namespace {

// What this module keeps of a label beside its caption: whether it shows a command not yet
// confirmed, and the caption and font it was last grown to fit. Kept here rather than as the
// label's dynamic properties, whose every read searches the label's whole property table:
// "Estado" reads and writes them for seven labels between a reply and the next command.
struct Marks {
    bool unconfirmed = false;
    bool fitted = false;
    QString fittedCaption;
    QFont fittedFont;
};

QHash<const QLabel*, Marks>& allMarks() {
    static QHash<const QLabel*, Marks> marks;
    return marks;
}

const Marks* findMarks(const QLabel& label) {
    const auto found = allMarks().constFind(&label);
    return found == allMarks().cend() ? nullptr : &*found;
}

Marks& marksOf(QLabel& label) {
    auto found = allMarks().find(&label);
    if (found == allMarks().end()) {
        QObject::connect(&label, &QObject::destroyed, [key = &label] { allMarks().remove(key); });
        found = allMarks().insert(&label, Marks{});
    }
    return *found;
}

// Dark amber: "waiting for the board", readable on the window's grey (contrast above 4.5),
// and unlike the grey of a disabled control.
constexpr QColor kUnconfirmedColour(0x8a, 0x4b, 0x00);

// The label was sized to its upright caption; the slanted one leans a pixel or two out. A
// label only grows here, so a caption in a font it was once grown to fit needs no second
// look: the size hint lays the text out, and "Estado" shows seven labels between a reply
// and the next command.
void setItalic(QLabel& label, bool italic) {
    if (label.font().italic() != italic) {
        QFont font = label.font();
        font.setItalic(italic);
        label.setFont(font);
    }
    Marks& marks = marksOf(label);
    if (!marks.fitted || marks.fittedCaption != label.text() || marks.fittedFont != label.font()) {
        label.resize(label.size().expandedTo(label.sizeHint()));
        marks.fitted = true;
        marks.fittedCaption = label.text();
        marks.fittedFont = label.font();
    }
}

QString commandName(const Switching& switching) {
    return switching.on ? QStringLiteral("Liga") : QStringLiteral("Desliga");
}

}  // namespace

qint64 timingOf(const QString& timingText) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    return digits.match(timingText).hasMatch() ? timingText.toLongLong() : 0;
}

QString readTip(qint64 readAtMs) {
    return QStringLiteral("Estado lido da placa às ") + timeOfDay(readAtMs) + u'.';
}

QString commandedTip(const Switching& switching) {
    QString tip = QStringLiteral(
                      "\"%1\"%2 comandado às %3; ainda não confirmado pela placa "
                      "(\"Estado\" lê o estado).")
                      .arg(commandName(switching),
                           switching.allRelays ? QStringLiteral(" de todos os relés") : QString(),
                           timeOfDay(switching.sentAtMs));
    if (switching.on && switching.timingMs > 0) {
        tip += QStringLiteral("\nCom a temporização de %1 ms, a placa deve desligá-lo às %2.")
                   .arg(switching.timingMs)
                   .arg(timeOfDay(switching.sentAtMs + switching.timingMs));
    }
    return tip;
}

// A label that already shows a reading keeps its palette: "Estado" reads seven relays
// between a reply and the next command, and setting a palette resolves it against the
// window's and sends the label its change events, even when nothing changes.
void showRead(QLabel& label, qint64 readAtMs) {
    if (!showsConfirmed(label)) {
        label.setPalette(QPalette());
        marksOf(label).unconfirmed = false;
    }
    setItalic(label, false);
    label.setToolTip(readTip(readAtMs));
}

// Slanted and amber, not greyed: a grey caption reads as a disabled control.
void showCommanded(QLabel& label, const Switching& switching) {
    QPalette marked = label.palette();
    marked.setColor(QPalette::WindowText, kUnconfirmedColour);
    label.setPalette(marked);
    setItalic(label, true);
    marksOf(label).unconfirmed = true;
    label.setToolTip(commandedTip(switching));
}

bool showsConfirmed(const QLabel& label) {
    const Marks* marks = findMarks(label);
    return marks == nullptr || !marks->unconfirmed;
}

qint64 wallClockMsOf(qint64 monotonicNs) {
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    return QDateTime::currentMSecsSinceEpoch() - (nowNs - monotonicNs) / 1'000'000;
}

}  // namespace relay::ui
