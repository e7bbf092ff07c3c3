/*
 * Loads each candidate into a fresh translator and stops at the first that loads, even if
 * installing it then fails.
 */
#include "platform/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace relay::platform {

bool installQtTranslations(QCoreApplication& application) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QStringList catalogues = {QStringLiteral("qtbase_pt_BR"), QStringLiteral("qt_pt_BR"),
                                    QStringLiteral("qtbase_pt"), QStringLiteral("qt_pt")};
    for (const QString& catalogue : catalogues) {
        // Parented to the application, because an installed translator must outlive this call.
        auto* translator = new QTranslator(&application);
        if (translator->load(catalogue, folder)) {
            return QCoreApplication::installTranslator(translator);
        }
        delete translator;
    }
    return false;
}

}  // namespace relay::platform
