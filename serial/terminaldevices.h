#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pageflash {

// Where the system describes its devices; tests hand in trees of their own.
struct SystemTree
{
    std::filesystem::path ttyClass = "/sys/class/tty";
    std::filesystem::path charDevices = "/sys/dev/char";
    std::filesystem::path dev = "/dev";
};

// The device paths of the serial ports the system has (Linux), rising, found in the tty class
// without opening any device: opening a serial device raises DTR and RTS, which resets boards
// that use DTR as reset and disturbs whatever else is attached. A port counts when it belongs
// to hardware (the class entry has a device) that is there (a UART slot without a chip reports
// type 0) and its device node is a character device.
std::vector<std::string> serialDevicePaths(const SystemTree& tree = {});

// Whether path (links followed) is a terminal device, looked at without opening it: a
// character device of the tty class, or a pseudo-terminal's entry under /dev/pts.
bool isTerminalDevice(const std::string& path, const SystemTree& tree = {});

} // namespace pageflash
