#include "bundledtranslations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace common {

bool loadBundledTranslations(const QString& folder)
{
    // Owned by the application, which keeps it for as long as it runs.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_de"), folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

void loadBundledTranslations()
{
    loadBundledTranslations(QCoreApplication::applicationDirPath() +
                            QStringLiteral("/translations"));
}

} // namespace common
