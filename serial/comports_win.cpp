/*
 * Finds the present ports by trying to open each number in turn and closing the handle straight
 * away.
 */
#include "comports_win.h"

#include "portnumbers.h"

#include <windows.h>

namespace pageflash {

std::string comDeviceName(int number)
{
    return "\\\\.\\" + entryOfPort(number);
}

std::vector<int> presentComPorts()
{
    std::vector<int> numbers;
    for (int number = kFirstPort; number <= kLastPort; ++number) {
        const HANDLE handle =
            ::CreateFileA(comDeviceName(number).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
            numbers.push_back(number);
        } else if (::GetLastError() == ERROR_ACCESS_DENIED) {
            // Another holder makes the exclusive open fail with access denied, which still proves
            // that the port exists; other errors leave the number out.
            numbers.push_back(number);
        }
    }
    return numbers;
}

} // namespace pageflash
