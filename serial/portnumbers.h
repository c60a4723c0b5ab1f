#pragma once

#include "inifile.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pageflash {

// Port numbers 1 to 256 and the device paths they stand for where the system has no COMn.
using PortTable = std::map<int, std::string>;

// The settings file's section that holds the table.
inline constexpr std::string_view kPortTableSection = "Anschluesse";
inline constexpr int kFirstPort = 1;
inline constexpr int kLastPort = 256;

// The port number of a port list entry: "COM" followed by a whole number 1 to 256.
std::optional<int> portNumberOfEntry(std::string_view entry);

// The numbers of the names that are port list entries (as the system names its COM ports),
// rising and each once; other names are left out.
std::vector<int> portNumbersOfNames(const std::vector<std::string>& names);

// The port list entry of a port number: "COM" followed by the number.
std::string entryOfPort(int number);

// Windows' device name of a port number, \\.\COMn: "COM10" alone would name a file in the
// working directory; only COM1 to COM9 are device names without the prefix.
std::string comDeviceName(int number);

// The port number of a name that Windows takes for a COM port: \\.\COMn, or COM1 to COM9
// alone, in any case; empty for every other name.
std::optional<int> portNumberOfDeviceName(std::string_view name);

// Where the port list stands at start and the port number that goes with it.
struct StartChoice
{
    int index = -1; // -1: the list is empty
    int port = 0;
};

// The saved port when the list holds it; otherwise the first entry and its number; with an
// empty list no entry and the saved port number unchanged.
StartChoice choosePortAtStart(const std::vector<int>& listed, int savedPort);

// The table with every present path that has no number yet added under the lowest free
// number, in path order (digit runs compared as numbers, so ttyUSB2 comes before ttyUSB10).
// Paths beyond the 256th number stay without one.
PortTable assignPortNumbers(PortTable table, const std::vector<std::string>& presentPaths);

// The numbers of the table whose paths are present, rising.
std::vector<int> listedPorts(const PortTable& table, const std::vector<std::string>& presentPaths);

// The table in the settings file's section "Anschluesse" (keys COM1 to COM256). Empty values
// are skipped; a path named under several numbers keeps the lowest.
PortTable readPortTable(const IniFile& ini);

// Writes every entry of the table to "Anschluesse"; other keys there stay as they are.
void writePortTable(IniFile& ini, const PortTable& table);

} // namespace pageflash
