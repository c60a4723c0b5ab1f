#include "settings.h"

#ifndef PAGEFLASH_SERVICE_CODE
#error "PAGEFLASH_SERVICE_CODE must be set by the build"
#endif

namespace pageflash {

namespace {
// A build setting rather than a literal, so that each build can choose its own code.
constexpr int kServiceCode = PAGEFLASH_SERVICE_CODE;
} // namespace

Settings readSettings(const IniFile& ini)
{
    Settings settings;
    settings.port = ini.integer("Schnittstelle", "Port");
    settings.top = ini.integer("Fenster", "Top");
    settings.left = ini.integer("Fenster", "Left");
    settings.serviceMode = ini.value("Fenster", "Right").has_value() &&
                           ini.integer("Fenster", "Right") == kServiceCode;
    return settings;
}

void writeSettings(IniFile& ini, int port, int top, int left)
{
    ini.setInteger("Schnittstelle", "Port", port);
    ini.setInteger("Fenster", "Top", top);
    ini.setInteger("Fenster", "Left", left);
}

} // namespace pageflash
