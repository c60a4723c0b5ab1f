#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace common {

bool installQtTranslations(QCoreApplication& app)
{
    return installQtTranslations(app, QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/translations")) ||
           installQtTranslations(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool installQtTranslations(QCoreApplication& app, const QString& folder)
{
    // Every text the windows take from Qt is in qtbase's catalogue; the gathering "qt_de"
    // would fail to load wherever one of the other modules' catalogues is missing.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace common
