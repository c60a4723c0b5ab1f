#include "win32comports.h"

#include "portnumbers.h"

#include <algorithm>

namespace pageflash {

namespace {

// Bounds on what is read from the key: a port name is short, and a machine has few ports.
constexpr DWORD kMaxValues = 1024;
constexpr DWORD kMaxNameChars = 256;

// Port names are ASCII; anything else becomes a character no port name has.
std::string narrowed(const wchar_t* text, std::size_t length)
{
    std::string result;
    for (std::size_t i = 0; i < length && text[i] != L'\0'; ++i)
        result += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return result;
}

} // namespace

std::vector<std::string> registryPortNames(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> names;
    // Value names are device paths such as \Device\Serial0; only their data matter here.
    wchar_t valueName[16384];
    wchar_t data[kMaxNameChars];
    for (DWORD index = 0; index < kMaxValues; ++index) {
        DWORD valueNameChars = sizeof valueName / sizeof valueName[0];
        DWORD type = 0;
        DWORD dataBytes = sizeof data;
        const LONG result = ::RegEnumValueW(key, index, valueName, &valueNameChars, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataBytes);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // A value too long for a port name is none.
        if (result == ERROR_SUCCESS && type == REG_SZ)
            names.push_back(narrowed(data, dataBytes / sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
    return names;
}

std::vector<int> systemComPorts()
{
    return portNumbersOfNames(
        registryPortNames(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM"));
}

PortName checkPortName(const std::wstring& name, const std::vector<int>& listed)
{
    const auto number = portNumberOfDeviceName(narrowed(name.c_str(), name.size()));
    if (number && std::find(listed.begin(), listed.end(), *number) != listed.end())
        return PortName::SerialPort;
    // A file or folder, or a device the system knows by that name (NUL, LPT1).
    if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
        return PortName::NotSerial;
    std::wstring device = name;
    if (device.starts_with(L"\\\\.\\"))
        device.erase(0, 4);
    // Only whether it has a target matters, not the target itself.
    wchar_t target[kMaxNameChars];
    const bool known = ::QueryDosDeviceW(device.c_str(), target, kMaxNameChars) != 0 ||
                       ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    return known ? PortName::NotSerial : PortName::Missing;
}

} // namespace pageflash
