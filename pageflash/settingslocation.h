#pragma once

#include <QString>
#include <functional>

namespace pageflash {

// Where the settings file is read and written, and how messages name it.
struct SettingsLocation
{
    QString path;
    QString displayName;
    // Set when the user's configuration folder was asked for but could not be made: the
    // folder's path. The location is then the working directory's.
    QString unmadeFolder;
    // Set when the working directory was the program's own folder, in which no file may be
    // made (an installation for all users): the user's folder was taken instead.
    bool programFolderUnwritable = false;
};

// config.ini in the working directory.
SettingsLocation workingDirectorySettings();

// config.ini in the user's configuration folder, which is made when missing:
// $XDG_CONFIG_HOME/ferrolink/pageflash (~/.config without it), on Windows
// %LOCALAPPDATA%\Ferrolink\Pageflash. Falls back to the working directory's file when the
// folder cannot be made.
SettingsLocation userSettings();

// Whether a new file can be made in the folder, found by making one and removing it again:
// Windows' access rules (C:\Program Files) are not in the attributes that Qt reads.
bool canMakeFilesIn(const QString& folder);

// The settings of a start without --user-settings: the working directory's, unless that is
// programFolder and no file can be made there, where the user's are taken as the menu entry
// takes them. Any other working directory is the user's to choose, written to or not.
SettingsLocation
startSettings(const QString& programFolder,
              const std::function<bool(const QString& folder)>& mayMakeFilesIn = canMakeFilesIn);

} // namespace pageflash
