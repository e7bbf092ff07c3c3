/*
 * Turns the window's button commands into relayd API calls, and brings what the seat reports back
 * into the window's labels, tooltips, log and messages. Commands go out through sendToRelayd;
 * answers come in as the signals that wireRelaydSeat connects, so it must run before anything else
 * here uses seat_. joinRelayd settles which token to use and opens the seat. From there the seat
 * reports either a join, which fills in the relays, or a refused token, which may ask the operator
 * and open again. token_, tokenAsked_ and tokenServer_ carry the token between those attempts.
 */
#include "ui/window_relayd_seat.h"

#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "link/error.h"
#include "link/exchange.h"
#include "link/timing_ms.h"
#include "port/relayd_call.h"
#include "ui/Unit1.h"
#include "ui/relay_state_marks.h"
#include "ui/traffic_log.h"
#include "ui/traffic_log_view.h"

namespace relay::ui {
namespace {

constexpr qint64 kMostTokenBytes = 4096;

void send(TForm1& window, const port::RelaydCall& call) {
    window.sendToRelayd(call.path, call.body);
}

// The token of the file RELAY_PANEL_TOKEN_FILE names; empty without the variable.
QByteArray tokenFromFile() {
    const QString path = qEnvironmentVariable("RELAY_PANEL_TOKEN_FILE");
    if (path.isEmpty()) {
        return {};
    }
    QFile file(path);
    // A file that is named but cannot be read is an error, not a missing token: an empty result
    // would let the join go on without one.
    if (!file.open(QIODevice::ReadOnly)) {
        throw link::Error(
            QStringLiteral("não foi possível ler o token do relayd em %1 (RELAY_PANEL_TOKEN_FILE): "
                           "%2")
                .arg(path, file.errorString()));
    }
    // One byte more than the limit is read so that an over-long token shows itself by its size.
    // Trimming comes first, so the usual newline at the end does no harm: 4096 token bytes and a
    // newline read as 4097, trim to 4096 and pass, while 4097 token bytes are refused.
    const QByteArray token = file.read(kMostTokenBytes + 1).trimmed();
    if (token.isEmpty() || token.size() > kMostTokenBytes || token.contains('\n')) {
        throw link::Error(QStringLiteral("o arquivo %1 (RELAY_PANEL_TOKEN_FILE) não tem um token "
                                         "de uma linha, de até %2 bytes")
                              .arg(path)
                              .arg(kMostTokenBytes));
    }
    return token;
}

}  // namespace

// Only switching on a single relay carries a time. For "off" and for all relays timingText is not
// looked at, so a bad text in the box does not stop them.
void switchThroughRelayd(TForm1& window, int code, bool on, const QString& timingText) {
    if (!on) {
        send(window, port::switchOffCall(code));
        return;
    }
    if (code == link::kAllRelays) {
        send(window, port::switchOnCall(code));
        return;
    }
    const link::TimingReading timing = link::timingFromText(timingText.trimmed());
    // The reason is placed straight after the relay's number, so it has to read as the rest of
    // that sentence.
    if (!timing.ms) {
        throw link::Error(
            QStringLiteral("a temporização do relé %1 %2").arg(code).arg(timing.reason));
    }
    send(window, port::switchOnCall(code, *timing.ms));
}

void powerUpThroughRelayd(TForm1& window, link::PowerUpMode mode) {
    send(window, port::powerUpCall(mode));
}

void readThroughRelayd(TForm1& window) {
    send(window, port::readCall());
}

// Decomposition splits "á" into "a" and a combining accent, and the range test then drops the
// accent. A character with no ASCII base, such as "ø", disappears, so the result can be empty;
// control characters go too, so a name cannot put a CR into the log.
QByteArray seatInLog(const QString& seat) {
    QByteArray ascii;
    for (const QChar c : seat.normalized(QString::NormalizationForm_D)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F) {
            ascii += static_cast<char>(c.unicode());
        }
    }
    return ascii;
}

// The seat's side of the window (ui/Unit1.h).

void TForm1::wireRelaydSeat() {
    seat_ = std::make_unique<port::RelaydSeat>("janela");
    connect(seat_.get(), &port::RelaydSeat::opened, this, &TForm1::relaydJoined);
    connect(seat_.get(), &port::RelaydSeat::openFailed, this,
            [this](const QString& message) { presenter_.show(message); });
    connect(seat_.get(), &port::RelaydSeat::boardsListed, cb_com_portnum,
            &PortNumberBox::listRelaydBoards);
    connect(seat_.get(), &port::RelaydSeat::tokenRefused, this, &TForm1::relaydAsksForToken);
    connect(seat_.get(), &port::RelaydSeat::lost, this, &TForm1::relaydLost);
    connect(seat_.get(), &port::RelaydSeat::commandFailed, this,
            [this](const QString& message) { presenter_.show(message); });
    connect(seat_.get(), &port::RelaydSeat::trafficLogged, this, &TForm1::relaydLogged);
    connect(seat_.get(), &port::RelaydSeat::stateRead, this, &TForm1::relaydStateRead);
    connect(seat_.get(), &port::RelaydSeat::relaysRenamed, this, &TForm1::showRelayNames);
    // Cancelling the dialog gives an empty string, which relaydAsksForToken takes as no token
    // given.
    tokenAsker_ = [this] {
        return QInputDialog::getText(this, QStringLiteral("Token do relayd"),
                                     QStringLiteral("O relayd em %1 pede um token:")
                                         .arg(seat_->address().server.authority()),
                                     QLineEdit::Password);
    };
}

void TForm1::joinRelayd(const port::RelaydBoardAddress& address) {
    // A token the operator typed is for the relayd that asked for it, no other.
    if (tokenAsked_ && tokenServer_ != address.server) {
        token_.clear();
        tokenAsked_ = false;
    }
    // The file is read only while no token is held. If reading throws, the seat is not opened.
    if (token_.isEmpty()) {
        token_ = tokenFromFile();
    }
    seat_->open(address, token_);
}

void TForm1::sendToRelayd(const QString& path, const QJsonObject& body) {
    seat_->send(path, body);
}

void TForm1::relaydJoined(const port::RelaydRelays& relays) {
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        const port::RelaydRelay& known = relays[static_cast<size_t>(relay - 1)];
        // Tests whether the state is known, not whether the relay is on: a known "off" is shown,
        // and an unknown state leaves the label alone.
        if (known.on) {
            relaydStateRead(relay, *known.on);
        }
    }
    showRelayNames(relays);
    showPortOpen(true);
}

// Each name as its row's tooltip; none once the window has left relayd's board.
void TForm1::showRelayNames(const port::RelaydRelays& relays) {
    // Rows are found by their caption, so a label whose text differs from relayCaption gets no
    // tooltip.
    const QList<QLabel*> labels = GroupBox3->findChildren<QLabel*>();
    for (int relay = 1; relay <= link::kRelayCount; ++relay) {
        const port::RelaydRelay& known = relays[static_cast<size_t>(relay - 1)];
        for (QLabel* label : labels) {
            if (label->text() == link::relayCaption(relay)) {
                // As rich text with the name escaped: a tooltip would take a name that
                // looks like markup as markup.
                label->setToolTip(
                    known.name.isEmpty()
                        ? QString()
                        : QStringLiteral("<qt>%1</qt>").arg(known.name.toHtmlEscaped()));
            }
        }
    }
}

// At most once a "Abrir": a token asked for and then refused is shown as relayd's refusal and
// forgotten, so that the next "Abrir" asks again; one from RELAY_PANEL_TOKEN_FILE is kept.
void TForm1::relaydAsksForToken(bool hadToken) {
    // Copied before the dialog, which runs its own event loop, so the token goes to the relayd
    // that asked for it.
    const port::RelaydBoardAddress address = seat_->address();
    const QString where = address.server.authority();
    if (hadToken) {
        if (tokenAsked_) {
            token_.clear();
            tokenAsked_ = false;
        }
        presenter_.show(QStringLiteral("o relayd em %1 recusou o token").arg(where));
        return;
    }
    const QString token = tokenAsker_ ? tokenAsker_().trimmed() : QString();
    if (token.isEmpty()) {
        presenter_.show(QStringLiteral("o relayd em %1 pede um token").arg(where));
        return;
    }
    token_ = token.toUtf8().left(kMostTokenBytes);
    // Marks the token as typed for this server, which is what lets joinRelayd drop it when another
    // server is opened.
    tokenAsked_ = true;
    tokenServer_ = address.server;
    seat_->open(address, token_);
}

void TForm1::relaydLost(const QString& message) {
    showPortOpen(false);
    showRelayNames({});
    presenter_.show(message);
}

void TForm1::relaydLogged(const QByteArray& line, qint64 timeMs, double tookMs,
                          const QString& seat) {
    QByteArray shown = line;
    if (line.startsWith(link::Exchange::kSentPrefix) && !seat.isEmpty()) {
        shown += " (" + seatInLog(seat) + ')';
    }
    // A duration relayd gives is taken within what the log keeps (a day's milliseconds).
    constexpr double kMostTookMs = 86'400'000;
    // The limit is applied before the cast, since converting a double beyond qint32's range is
    // undefined. Adding 0.5 rounds to the nearest millisecond: 99.6 becomes 100.
    trafficLog_->appendAt(shown, timeMs,
                          tookMs < 0 ? LoggedLine::kNoReply
                                     : static_cast<qint32>(std::min(tookMs, kMostTookMs) + 0.5));
}

void TForm1::relaydStateRead(int relay, bool on) {
    QLabel& label = *stateLabel(relay);
    label.setText(link::stateCaption(on));
    // The time is this machine's clock when the state arrives, not one given by relayd.
    showRead(label, QDateTime::currentMSecsSinceEpoch());
}

}  // namespace relay::ui
