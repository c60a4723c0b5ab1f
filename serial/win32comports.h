#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <string>
#include <vector>
#include <windows.h>

namespace pageflash {

// The data of the string values under a registry key, where Windows lists its COM ports by
// name ("COM3"); empty when the key is missing. Nothing is opened but the key.
std::vector<std::string> registryPortNames(HKEY root, const std::wstring& path);

// The numbers of the COM ports the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), rising.
std::vector<int> systemComPorts();

} // namespace pageflash
