#pragma once

#include "inifile.h"

#include <string>

namespace pageflash {

// The settings file in the working directory, and how messages name it.
inline constexpr const char* kSettingsFileName = "config.ini";
#ifdef _WIN32
inline constexpr const char* kSettingsDisplayName = ".\\config.ini";
#else
inline constexpr const char* kSettingsDisplayName = "./config.ini";
#endif

// The window's settings in the settings file: read once at start, written at every close.
struct Settings
{
    int port = 0;
    int top = 0;
    int left = 0;
    bool serviceMode = false;
};

// Reads "Schnittstelle"/"Port", "Fenster"/"Top" and "Fenster"/"Left"; the service mode is on
// when "Fenster"/"Right" holds the access code this program was built with.
Settings readSettings(const IniFile& ini);

// Writes "Port", "Top" and "Left"; "Right" and everything else in the file stays.
void writeSettings(IniFile& ini, int port, int top, int left);

} // namespace pageflash
