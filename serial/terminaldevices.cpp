/*
 * Finds serial ports and recognises terminal devices from the system's device trees and stat()
 * alone. The lister walks the tty class and maps each entry to its node by name. The check goes
 * the other way, from a node's device number to its class entry.
 */
#include "terminaldevices.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace pageflash {

namespace fs = std::filesystem;

namespace {

bool isCharacterDevice(const fs::path& path, struct stat& info)
{
    return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// serial_core's "type" of a port; ports of other drivers have none and count as present.
bool uartSlotIsEmpty(const fs::path& classEntry)
{
    std::ifstream type(classEntry / "type");
    int value = -1;
    return type >> value && value == 0;
}

} // namespace

std::vector<std::string> serialDevicePaths(const SystemTree& tree)
{
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code, a missing class directory gives an empty range and so an empty list.
    for (const fs::directory_entry& entry : fs::directory_iterator(tree.ttyClass, error)) {
        // Virtual consoles, pseudo-terminals and the like belong to no device.
        if (!fs::exists(entry.path() / "device", error) || uartSlotIsEmpty(entry.path()))
            continue;
        const fs::path node = tree.dev / entry.path().filename();
        struct stat info
        {
        };
        if (isCharacterDevice(node, info))
            paths.push_back(node.string());
    }
    // Directory order is unspecified. The sort compares characters, so ttyS10 comes before ttyS2.
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool isTerminalDevice(const std::string& path, const SystemTree& tree)
{
    struct stat info
    {
    };
    if (!isCharacterDevice(path, info))
        return false;
    std::error_code error;
    // Links are resolved first, so that an alias of a pseudo-terminal is judged by the folder of
    // its real node.
    const fs::path real = fs::canonical(path, error);
    if (error)
        return false;
    const fs::path pts = tree.dev / "pts";
    if (real.parent_path() == pts && real.filename() != "ptmx")
        return true;
    // A node numbered 4:64 is looked up as the entry 4:64, whose subsystem link ends in the class
    // name.
    const fs::path sysEntry = tree.charDevices / (std::to_string(major(info.st_rdev)) + ":" +
                                                  std::to_string(minor(info.st_rdev)));
    const fs::path subsystem = fs::read_symlink(sysEntry / "subsystem", error);
    return !error && subsystem.filename() == "tty";
}

} // namespace pageflash
