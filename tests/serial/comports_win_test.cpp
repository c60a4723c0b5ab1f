#include "portnumbers.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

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

} // namespace
} // namespace pageflash
