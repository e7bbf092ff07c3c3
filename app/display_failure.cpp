#include "app/display_failure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace relay::app {
namespace {

QtMessageHandler previousHandler = nullptr;

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

QList<HeldMessage>& heldMessages() {
    static QList<HeldMessage> held;
    return held;
}

QString noDisplayLine() {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty() && wayland.isEmpty()) {
        return QStringLiteral(
            "relay-panel: não há tela gráfica onde mostrar a janela (a variável DISPLAY não está "
            "definida); numa máquina sem tela, use uma tela virtual: xvfb-run -a relay-panel");
    }
    return QStringLiteral(
               "relay-panel: a tela gráfica \"%1\" não responde e a janela não pode "
               "ser mostrada (confira a variável DISPLAY, ou use uma tela virtual: "
               "xvfb-run -a relay-panel)")
        .arg(display.isEmpty() ? wayland : display);
}

void passOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
        return;
    }
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

// With no XDG_RUNTIME_DIR (root under xvfb-run, a service) Qt makes a private folder of its
// own in /tmp and says so; the panel keeps nothing there, and the operator has nothing to do.
bool isRuntimeFolderNotice(const QString& message) {
    return message.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"));
}

// While the application object is made, Qt's messages are held: when the display cannot be
// reached they are its English account of the same failure (qt.qpa.xcb, qt.qpa.plugin), and
// the operator's one line replaces them all. Qt's only fatal message at that point is the
// platform plugin's.
void duringStartUp(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages().append({type, QByteArray(context.category), message});
        return;
    }
    std::fputs((noDisplayLine() + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

// The window system is up: what Qt said meanwhile goes out as it would have.
void passOnHeldMessages() {
    for (const HeldMessage& held : std::as_const(heldMessages())) {
        if (!isRuntimeFolderNotice(held.text)) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
            passOn(held.type, context, held.text);
        }
    }
    heldMessages().clear();
}

}  // namespace

DisplayFailureGuard::DisplayFailureGuard() {
    previousHandler = qInstallMessageHandler(duringStartUp);
}

DisplayFailureGuard::~DisplayFailureGuard() {
    release();
}

void DisplayFailureGuard::release() {
    if (active_) {
        qInstallMessageHandler(previousHandler);
        passOnHeldMessages();
        active_ = false;
    }
}

}  // namespace relay::app
