/*
 * Stamps a caller's QApplication with a fixed identity; a window shown afterwards without an icon
 * of its own takes the one set here.
 */
#include "support/application_setup.h"

#include <QApplication>

#include "ui/app_icon.h"

namespace relay::bench {

void setUpAsTheProgram(QApplication& application) {
    application.setApplicationName(QStringLiteral("Velmoro, Relés Inteligentes"));
    application.setApplicationVersion(QStringLiteral("1.0.0.0"));
    application.setDesktopFileName(QStringLiteral("relay-panel"));
    application.setWindowIcon(ui::relayPanelIcon());
}

}  // namespace relay::bench
