/*
 * Loads Qt's German qtbase texts and installs them in the running application.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

namespace qav::ui {

bool installQtGermanTexts()
{
    // The translator belongs to the application object and goes with it.
    static QPointer<QTranslator> installed;
    // The pointer turns null when the application deletes its translator, so a later application
    // object gets the texts installed anew. A failed load leaves it null too, and the next call
    // tries again.
    if (installed)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    auto* translator = new QTranslator(app);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

} // namespace qav::ui
