#pragma once

#include <string>
#include <vector>

namespace linkpanel {

// What identifies a master module on the machine.
struct MasterIdentity
{
    std::string serialNumber; // the USB serial number; empty when it has none
    std::string portPath;     // the physical USB port path, e.g. 1-1.4
};

// Longest ID made; longer serial numbers or paths are cut.
constexpr std::size_t kMaxMasterIdBytes = 64;

// The IDs of the masters present, in their order: each its USB serial number, or, when it has
// none or shares it with another of them, its port path; every character outside
// [A-Za-z0-9_-] becomes _, so that an ID is one topic level and a Home Assistant node ID.
std::vector<std::string> masterIds(const std::vector<MasterIdentity>& masters);

} // namespace linkpanel
