/*
 * Keeps one device path in the port table of a settings file, by loading the whole file, changing
 * a single entry and saving it again. Registering settles the number in steps, with 0 meaning not
 * yet chosen, and unregistering undoes it only while the entry is unchanged.
 */
#include "portregistration.h"

#include "inifile.h"
#include "portnumbers.h"

namespace sim {

int registerPort(const std::filesystem::path& settingsFile, const std::string& devicePath,
                 int requestedNumber, std::string& error)
{
    pageflash::IniFile ini;
    // A file that does not exist yet is no error, as the save below creates it. One that exists
    // but cannot be read ends here, before a save could replace its content.
    if (!ini.load(settingsFile) && std::filesystem::exists(settingsFile)) {
        error = "cannot read " + settingsFile.string();
        return 0;
    }
    if (requestedNumber != 0 &&
        (requestedNumber < pageflash::kFirstPort || requestedNumber > pageflash::kLastPort)) {
        error = "not a port number: " + std::to_string(requestedNumber);
        return 0;
    }
    const pageflash::PortTable table = pageflash::readPortTable(ini);
    int number = requestedNumber;
    for (const auto& [existing, path] : table)
        if (path == devicePath)
            number = existing;
    // Runs only while number is still 0: with the first two ports taken, it stops at kFirstPort +
    // 2.
    for (int free = pageflash::kFirstPort; number == 0 && free <= pageflash::kLastPort; ++free)
        if (!table.contains(free))
            number = free;
    if (number == 0) {
        error = "every port number is taken in " + settingsFile.string();
        return 0;
    }
    ini.setValue(pageflash::kPortTableSection, pageflash::entryOfPort(number), devicePath);
    if (!ini.save(settingsFile)) {
        error = "cannot write " + settingsFile.string();
        return 0;
    }
    return number;
}

void unregisterPort(const std::filesystem::path& settingsFile, int number,
                    const std::string& devicePath)
{
    pageflash::IniFile ini;
    if (!ini.load(settingsFile) ||
        ini.value(pageflash::kPortTableSection, pageflash::entryOfPort(number)) != devicePath)
        return;
    ini.setValue(pageflash::kPortTableSection, pageflash::entryOfPort(number), "");
    ini.save(settingsFile);
}

} // namespace sim
