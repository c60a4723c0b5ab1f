#include "comports_win.h"
#include "portnumbers.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <windows.h>

namespace pageflash {
namespace {

// The port numbers an environment variable of the test harness names ("12,256"); none when
// it is not set. Ports cannot be made from inside a test, so the harness provides them.
std::vector<int> portsNamedIn(const char* variable)
{
    std::vector<int> numbers;
    const char* value = std::getenv(variable);
    std::istringstream list(value == nullptr ? "" : value);
    for (std::string item; std::getline(list, item, ',');)
        numbers.push_back(std::stoi(item));
    return numbers;
}

bool lists(const std::vector<int>& ports, int number)
{
    return std::find(ports.begin(), ports.end(), number) != ports.end();
}

class ComPorts : public testing::Test
{
protected:
    void SetUp() override
    {
        m_present = portsNamedIn("FERROLINK_PRESENT_COM_PORTS");
        m_absent = portsNamedIn("FERROLINK_ABSENT_COM_PORTS");
        if (m_present.empty())
            GTEST_SKIP() << "no COM ports named in FERROLINK_PRESENT_COM_PORTS";
    }

    std::vector<int> m_present;
    std::vector<int> m_absent;
};

TEST_F(ComPorts, probeFindsThePresentPortsAboveNineToo)
{
    const std::vector<int> found = presentComPorts();
    for (const int number : m_present)
        EXPECT_TRUE(lists(found, number)) << "COM" << number;
    for (const int number : m_absent)
        EXPECT_FALSE(lists(found, number)) << "COM" << number;
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end());
}

TEST_F(ComPorts, aPortAboveNineOpensOnlyUnderItsDeviceName)
{
    const auto high =
        std::find_if(m_present.begin(), m_present.end(), [](int number) { return number > 9; });
    ASSERT_NE(high, m_present.end()) << "the harness names no port above COM9";
    const auto open = [](const std::string& name) {
        return ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             0, nullptr);
    };
    // "COM12" alone is a file of that name in the working directory.
    EXPECT_EQ(open(entryOfPort(*high)), INVALID_HANDLE_VALUE);
    const HANDLE device = open(comDeviceName(*high));
    EXPECT_NE(device, INVALID_HANDLE_VALUE) << comDeviceName(*high);
    ::CloseHandle(device);
}

} // namespace
} // namespace pageflash
