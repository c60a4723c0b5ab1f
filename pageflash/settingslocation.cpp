#include "settingslocation.h"

#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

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

bool canMakeFilesIn(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".pageflash-XXXXXX")));
    return probe.open();
}

SettingsLocation startSettings(const QString& programFolder,
                               const std::function<bool(const QString& folder)>& mayMakeFilesIn)
{
    const QString current = QDir::currentPath();
    // QFileInfo compares as the system does: letter case aside on Windows.
    if (QFileInfo(current) != QFileInfo(programFolder) || mayMakeFilesIn(current))
        return workingDirectorySettings();
    SettingsLocation location = userSettings();
    location.programFolderUnwritable = true;
    return location;
}

} // namespace pageflash
