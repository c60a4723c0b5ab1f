#include "settingslocation.h"

#include "settings.h"

#include <QDir>
#include <QStandardPaths>

namespace pageflash {

namespace {
// Below the user's configuration folder (Qt's generic one: $XDG_CONFIG_HOME or ~/.config,
// %LOCALAPPDATA% on Windows), in each system's usual spelling.
#ifdef Q_OS_WIN
const QString kUserFolder = QStringLiteral("Ferrolink/Pageflash");
#else
const QString kUserFolder = QStringLiteral("ferrolink/pageflash");
#endif
} // namespace

SettingsLocation workingDirectorySettings()
{
    return {QString::fromLatin1(kSettingsFileName), QString::fromLatin1(kSettingsDisplayName),
            QString()};
}

SettingsLocation userSettings()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = QDir::cleanPath(base + QLatin1Char('/') + kUserFolder);
    if (base.isEmpty() || !QDir().mkpath(folder)) {
        SettingsLocation fallback = workingDirectorySettings();
        fallback.unmadeFolder = QDir::toNativeSeparators(folder);
        return fallback;
    }
    const QString path = folder + QLatin1Char('/') + QString::fromLatin1(kSettingsFileName);
    return {path, QDir::toNativeSeparators(path), QString()};
}

} // namespace pageflash
