#include "ui/relay_state_marks.h"

#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QVariant>
#include <chrono>
#include <utility>

#include "ui/traffic_line_text.h"

namespace relay::ui {
namespace {

const char* const kUnconfirmedProperty = "relayUnconfirmed";
const char* const kFittedProperty = "relayFittedTo";  // the caption and font sized for

// Dark amber: "waiting for the board", readable on the window's grey (contrast above 4.5),
// and unlike the grey of a disabled control.
constexpr QColor kUnconfirmedColour(0x8a, 0x4b, 0x00);

// The label was sized to its upright caption; the slanted one leans a pixel or two out. A
// label only grows here, so a caption in a font it was once grown to fit needs no second
// look: the size hint lays the text out, and "Estado" shows seven labels between a reply
// and the next command.
void setItalic(QLabel& label, bool italic) {
    QFont font = label.font();
    font.setItalic(italic);
    label.setFont(font);
    const QVariant fitted = QVariant::fromValue(std::make_pair(label.text(), label.font()));
    if (label.property(kFittedProperty) != fitted) {
        label.resize(label.size().expandedTo(label.sizeHint()));
        label.setProperty(kFittedProperty, fitted);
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
    return QStringLiteral("Estado lido da placa às %1.").arg(timeOfDay(readAtMs));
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

void showRead(QLabel& label, qint64 readAtMs) {
    label.setPalette(QPalette());
    setItalic(label, false);
    label.setProperty(kUnconfirmedProperty, false);
    label.setToolTip(readTip(readAtMs));
}

// Slanted and amber, not greyed: a grey caption reads as a disabled control.
void showCommanded(QLabel& label, const Switching& switching) {
    QPalette marked = label.palette();
    marked.setColor(QPalette::WindowText, kUnconfirmedColour);
    label.setPalette(marked);
    setItalic(label, true);
    label.setProperty(kUnconfirmedProperty, true);
    label.setToolTip(commandedTip(switching));
}

bool showsConfirmed(const QLabel& label) {
    return !label.property(kUnconfirmedProperty).toBool();
}

qint64 wallClockMsOf(qint64 monotonicNs) {
    const qint64 nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    return QDateTime::currentMSecsSinceEpoch() - (nowNs - monotonicNs) / 1'000'000;
}

}  // namespace relay::ui
