#include "portnumbers.h"
#include "win32comports.h"
#include "win32serialline.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pageflash {
namespace {

HANDLE openForReadingAndWriting(const std::string& name)
{
    return ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

// A port above COM9 cannot be made from inside a test: the test harness names one that is
// present.
TEST(ComDeviceName, opensAPortAboveNineWhichItsEntryAloneDoesNot)
{
    const char* named = std::getenv("FERROLINK_COM_PORT_ABOVE_NINE");
    if (named == nullptr)
        GTEST_SKIP() << "no port named in FERROLINK_COM_PORT_ABOVE_NINE";
    const int number = std::stoi(named);
    ASSERT_GT(number, 9);

    const HANDLE device = openForReadingAndWriting(comDeviceName(number));
    EXPECT_NE(device, INVALID_HANDLE_VALUE) << comDeviceName(number);
    ::CloseHandle(device);
    // "COM12" alone is a file of that name in the working directory.
    EXPECT_EQ(openForReadingAndWriting(entryOfPort(number)), INVALID_HANDLE_VALUE);
}

// Whether a name is a serial port is told by the ports listed, without opening it: a listed
// port that nothing could open is one, an unlisted port that opens (the test harness's COM12,
// linked to the null device) is none.
TEST(CheckPortName, listedNumbersArePortsOtherNamesOfTheSystemAreNot)
{
    const std::vector<int> listed{3, 20};
    EXPECT_EQ(checkPortName(L"\\\\.\\COM20", listed), PortName::SerialPort);
    EXPECT_EQ(checkPortName(L"com3", listed), PortName::SerialPort);
    EXPECT_EQ(checkPortName(L"\\\\.\\COM77", listed), PortName::Missing);
    EXPECT_EQ(checkPortName(L"C:\\windows\\win.ini", listed), PortName::NotSerial);
    EXPECT_EQ(checkPortName(L"C:\\windows", listed), PortName::NotSerial);
    EXPECT_EQ(checkPortName(L"NUL", listed), PortName::NotSerial);
    EXPECT_EQ(checkPortName(L"C:\\no-such-file", listed), PortName::Missing);
    if (std::getenv("FERROLINK_COM_PORT_ABOVE_NINE") != nullptr) {
        EXPECT_NE(checkPortName(L"\\\\.\\COM12", listed), PortName::SerialPort);
    }
}

// The key the system lists its ports under holds what drivers put there; a test key stands in.
TEST(RegistryPortNames, stringValuesOfTheKeyAreThePortNames)
{
    const std::wstring path = L"Software\\FerrolinkTest\\SERIALCOMM";
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const auto setString = [key](const wchar_t* name, const std::wstring& data, DWORD bytes) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    };
    const auto withNull = [](const std::wstring& data) {
        return static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    };
    setString(L"\\Device\\Serial0", L"COM3", withNull(L"COM3"));
    setString(L"\\Device\\VCP0", L"COM12", withNull(L"COM12"));
    // Stored without its terminating null, as some drivers do.
    setString(L"\\Device\\USBSER000", L"COM7", 4 * sizeof(wchar_t));
    setString(L"\\Device\\Odd", L"COM\u00b2", withNull(L"COM\u00b2"));
    setString(L"\\Device\\Long", std::wstring(300, L'9'), withNull(std::wstring(300, L'9')));
    const DWORD number = 5;
    ::RegSetValueExW(key, L"\\Device\\Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof number);
    ::RegCloseKey(key);

    std::vector<std::string> names = registryPortNames(HKEY_CURRENT_USER, path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"COM12", "COM3", "COM7", "COM?"}));
    EXPECT_EQ(portNumbersOfNames(names), (std::vector<int>{3, 7, 12}));

    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\FerrolinkTest");
    EXPECT_TRUE(registryPortNames(HKEY_CURRENT_USER, path).empty());
}

// A pseudo-terminal under wine has no modem lines to show the DTR and RTS settings: the
// settings themselves are checked.
TEST(LineSettings, eightDataBitsNoParityOneStopBitNoFlowControlDtrAndRtsLow)
{
    DCB dcb{};
    // As another program may have left the port.
    dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = dcb.fNull = TRUE;
    dcb.fParity = dcb.fDsrSensitivity = dcb.fAbortOnError = dcb.fErrorChar = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fRtsControl = RTS_CONTROL_TOGGLE;
    dcb.ByteSize = 7;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = TWOSTOPBITS;
    setLineSettings(dcb, 38400);

    EXPECT_EQ(dcb.DCBlength, sizeof dcb);
    EXPECT_EQ(dcb.BaudRate, 38400u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fDtrControl, unsigned(DTR_CONTROL_DISABLE));
    EXPECT_EQ(dcb.fRtsControl, unsigned(RTS_CONTROL_DISABLE));
    EXPECT_TRUE(dcb.fBinary);
    for (const DWORD flag :
         {DWORD{dcb.fOutxCtsFlow}, DWORD{dcb.fOutxDsrFlow}, DWORD{dcb.fOutX}, DWORD{dcb.fInX},
          DWORD{dcb.fNull}, DWORD{dcb.fParity}, DWORD{dcb.fDsrSensitivity},
          DWORD{dcb.fAbortOnError}, DWORD{dcb.fErrorChar}})
        EXPECT_EQ(flag, 0u);
}

} // namespace
} // namespace pageflash
