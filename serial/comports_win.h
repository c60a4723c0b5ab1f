#pragma once

#include <string>
#include <vector>

namespace pageflash {

// Windows' serial ports by number. Only the names \\.\COMn reach ports above COM9: "COM10"
// alone is a file in the working directory.
std::string comDeviceName(int number);

// The numbers of the ports 1 to 256 that are present, rising. A port is present when its
// device opens for reading and writing without sharing, or is in use (access denied).
std::vector<int> presentComPorts();

} // namespace pageflash
