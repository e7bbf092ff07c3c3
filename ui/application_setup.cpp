#include "ui/application_setup.h"

#include <QApplication>
#include <QStyleFactory>
#include <QThreadPool>

#include "platform/qt_translations.h"
#include "ui/app_icon.h"

namespace relay::ui {

void setUpApplication(QApplication& application) {
    // The name only, not a display name: Qt appends a display name to every window title,
    // and the title already carries the name.
    application.setApplicationName(kApplicationName);
    application.setApplicationVersion(QStringLiteral("1.0.0.0"));
    application.setDesktopFileName(QStringLiteral("relay-panel"));
    application.setWindowIcon(relayPanelIcon());
    platform::installQtTranslations(application);
    // Qt's raster painter splits large fills across the global thread pool. For a window
    // this size the hand-offs to those threads cost more than the fills (half the CPU of
    // an exchange, measured); nothing else of ours uses the pool.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    // The classic flat style, unless the user chose one: the window was drawn for it (group
    // captions on the frame line, 21-pixel controls), and it paints a click, a log line and
    // its scroll bar for a fraction of what the shaded default costs.
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) {
        if (QStyle* classic = QStyleFactory::create(QStringLiteral("Windows"))) {
            QApplication::setStyle(classic);
        }
    }
}

}  // namespace relay::ui
