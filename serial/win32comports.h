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

// What a name given for a serial port stands for.
enum class PortName { SerialPort, NotSerial, Missing };

// Tells it from the numbers of the ports listed and the system's names of files and devices,
// never by opening it: an open raises DTR and RTS, which resets many a module, and takes the
// port from a program that has it.
PortName checkPortName(const std::wstring& name, const std::vector<int>& listed);

} // namespace pageflash
