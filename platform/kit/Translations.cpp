/*
 * Loads Qt's Brazilian Portuguese catalog from Qt's own translations folder and installs it on the
 * running application object.
 */
#include "kit/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kit {

QString qtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool installQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    bool any = false;
    // qtbase holds the dialogs' and widgets' texts; the print support's are in it too.
    for (const char* catalog : {"qtbase"}) {
        // The application is the parent, so an installed translator lives as long as it does; one
        // that fails to load or install is deleted below.
        auto* t = new QTranslator(app);
        if (t->load(portuguese, QString::fromLatin1(catalog), QStringLiteral("_"), qtTranslationsFolder())
            && QCoreApplication::installTranslator(t)) {
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

}   // namespace kit
