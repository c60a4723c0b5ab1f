#pragma once

#include <QString>

namespace pageflash {

// Where the settings file is read and written, and how messages name it.
struct SettingsLocation
{
    QString path;
    QString displayName;
    // Set when the user's configuration folder was asked for but could not be made: the
    // folder's path. The location is then the working directory's.
    QString unmadeFolder;
};

// config.ini in the working directory.
SettingsLocation workingDirectorySettings();

// config.ini in the user's configuration folder, which is made when missing:
// $XDG_CONFIG_HOME/ferrolink/pageflash (~/.config without it), on Windows
// %LOCALAPPDATA%\Ferrolink\Pageflash. Falls back to the working directory's file when the
// folder cannot be made.
SettingsLocation userSettings();

} // namespace pageflash
