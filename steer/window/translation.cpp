/*
 * Loads Qt's German texts into a translator owned by the application, whose object name marks it
 * as installed, so a repeated call adds no second one.
 */
#include "steer/window/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace orvalis {

bool UseGermanQtTexts() {
    QCoreApplication* application = QCoreApplication::instance();
    const QString name = QStringLiteral("orvalis-qtbase-de");
    if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly)) return true;
    auto* translator = new QTranslator(application);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleting it also removes the named child, so a later call tries again instead of
        // reporting success.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace orvalis
