#include "app/display_failure.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace relay::app {
namespace {

QtMessageHandler previousHandler = nullptr;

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

// Qt's only fatal message while the application object is made is the platform plugin's.
void duringStartUp(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtFatalMsg) {
        passOn(type, context, message);
        return;
    }
    std::fputs((noDisplayLine() + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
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
        active_ = false;
    }
}

}  // namespace relay::app
