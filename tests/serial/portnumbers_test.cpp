/*
 * Checks how COM entries, device names and device paths become port numbers, and how the saved
 * port table is kept. Most tests walk a table of rows and print the failing row's name or input,
 * so a new case is a new row. Parsing comes first, then the choice of a port at start, then the
 * table that ties numbers to device paths. That table is a value passed in and compared whole; the
 * tests touch no real device or settings file.
 */
#include "portnumbers.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace pageflash {
namespace {

TEST(PortNumbers, entryIsComAndAWholeNumberFrom1To256)
{
    // The whole string has to match: lower case, blanks, signs and trailing letters all give no
    // number. The last entry has more digits than a 32-bit int holds and must still come back
    // empty.
    const std::vector<std::pair<std::string, std::optional<int>>> rows = {
        {"COM1", 1},     {"COM9", 9},   {"COM12", 12}, {"COM256", 256},
        {"COM257", {}},  {"COM0", {}},  {"COM", {}},   {"", {}},
        {"com3", {}},    {"COM3a", {}}, {"COM 3", {}}, {"COM-1", {}},
        {"COM1234", {}}, {" COM3", {}}, {"LPT1", {}},  {"COM99999999999", {}},
    };
    for (const auto& [entry, number] : rows)
        EXPECT_EQ(portNumberOfEntry(entry), number) << '"' << entry << '"';
    EXPECT_EQ(entryOfPort(12), "COM12");
}

// "COM10" alone is a file in the working directory; the prefix makes any number a device.
TEST(PortNumbers, deviceNamesAreComOneToNineOrAnyNumberBehindTheDevicePrefix)
{
    // Unlike an entry, a device name may be in lower case. Without the prefix COM3 passes but
    // COM12 does not; behind it both the range and the word COM still count.
    const std::vector<std::pair<std::string, std::optional<int>>> rows = {
        {"COM3", 3},
        {"com3", 3},
        {"\\\\.\\COM12", 12},
        {"\\\\.\\com256", 256},
        {"COM12", {}},
        {"\\\\.\\COM0", {}},
        {"\\\\.\\LPT1", {}},
        {"\\\\?\\COM3", {}},
        {"C:\\COM3", {}},
        {"\\\\.\\", {}},
        {"", {}},
        {"COM3 ", {}},
    };
    for (const auto& [name, number] : rows)
        EXPECT_EQ(portNumberOfDeviceName(name), number) << '"' << name << '"';
}

TEST(PortNumbers, systemPortNamesGiveTheirNumbersRisingAndOnce)
{
    // Order is by number, not by text, which would put COM12 before COM3. The second COM3 adds
    // nothing, and "COM7 " falls out for its trailing blank.
    EXPECT_EQ(portNumbersOfNames({"COM12", "COM3", "LPT1", "COM3", "COM0", "COM257", "", "COM7 ",
                                  "COM256", "COM1"}),
              (std::vector<int>{1, 3, 12, 256}));
    EXPECT_TRUE(portNumbersOfNames({}).empty());
}

TEST(PortNumbers, startChoice)
{
    struct Row
    {
        const char* name;
        std::vector<int> listed;
        int saved;
        int index;
        int port;
    };
    // The index is a position in the listed ports, the port a COM number: 3 in {1, 3} is index 1.
    // An absent saved port falls back to the first listed, but with none listed the index is -1
    // and the saved 5 is kept.
    const Row rows[] = {
        {"saved port present", {1, 3}, 3, 1, 3},
        {"saved port absent", {1, 3}, 7, 0, 1},
        {"no settings file", {4, 5}, 0, 0, 4},
        {"first entry of two digits", {12, 14}, 0, 0, 12},
        {"saved port of three digits", {2, 130}, 130, 1, 130},
        {"no port at all", {}, 5, -1, 5},
    };
    for (const Row& row : rows) {
        const StartChoice choice = choosePortAtStart(row.listed, row.saved);
        EXPECT_EQ(choice.index, row.index) << row.name;
        EXPECT_EQ(choice.port, row.port) << row.name;
    }
}

TEST(PortNumbers, newDevicesGetTheLowestFreeNumbersInPathOrder)
{
    struct Row
    {
        const char* name;
        PortTable saved;
        std::vector<std::string> present;
        PortTable expected;
    };
    // Numbers already saved stay taken even when their device is absent. In the gap row 2 and 5
    // are taken, so ttyUSB1 gets 1, ttyUSB2 gets 3, and 5 stays with /dev/gone.
    const Row rows[] = {
        {"empty table",
         {},
         {"/dev/ttyUSB1", "/dev/ttyUSB0"},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyUSB1"}}},
        {"numbered device keeps its number",
         {{1, "/dev/ttyUSB0"}},
         {"/dev/ttyACM0", "/dev/ttyUSB0"},
         {{1, "/dev/ttyUSB0"}, {2, "/dev/ttyACM0"}}},
        {"gap is filled first",
         {{2, "/dev/ttyUSB0"}, {5, "/dev/gone"}},
         {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2"},
         {{1, "/dev/ttyUSB1"}, {2, "/dev/ttyUSB0"}, {3, "/dev/ttyUSB2"}, {5, "/dev/gone"}}},
        {"digits compare as numbers",
         {},
         {"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyS0"},
         {{1, "/dev/ttyS0"}, {2, "/dev/ttyUSB2"}, {3, "/dev/ttyUSB10"}}},
        {"a path listed twice gets one number",
         {},
         {"/dev/ttyACM0", "/dev/ttyACM0"},
         {{1, "/dev/ttyACM0"}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(assignPortNumbers(row.saved, row.present), row.expected) << row.name;
}

TEST(PortNumbers, fullTableGivesNoMoreNumbers)
{
    // None of these paths is present, yet no number is taken from an absent device for the new
    // one.
    PortTable full;
    for (int n = kFirstPort; n <= kLastPort; ++n)
        full[n] = "/dev/pts/" + std::to_string(n);
    EXPECT_EQ(assignPortNumbers(full, {"/dev/ttyUSB0"}), full);
}

TEST(PortNumbers, onlyPresentPathsAreListed)
{
    const PortTable table = {{1, "/dev/ttyUSB0"}, {2, "/dev/pts/3"}, {12, "/dev/ttyACM0"}};
    EXPECT_EQ(listedPorts(table, {"/dev/ttyACM0", "/dev/ttyUSB0"}), (std::vector<int>{1, 12}));
    EXPECT_TRUE(listedPorts(table, {}).empty());
}

TEST(PortNumbers, tableInTheSettingsFile)
{
    // Only COM3 and com12 count: the others have a number out of range or none, an empty path, a
    // path COM3 already has, or stand in another section.
    const IniFile ini("[Anschluesse]\n"
                      "; the simulator\n"
                      "COM3=/dev/pts/4\n"
                      "COM0=/dev/zero\n"
                      "COM257=/dev/ttyS9\n"
                      "COMx=/dev/ttyS8\n"
                      "COM7=\n"
                      "com12 = /dev/ttyUSB0 \n"
                      "COM20=/dev/pts/4\n"
                      "[Schnittstelle]\n"
                      "COM5=/dev/ttyS5\n");
    const PortTable expected = {{3, "/dev/pts/4"}, {12, "/dev/ttyUSB0"}};
    EXPECT_EQ(readPortTable(ini), expected);

    IniFile written(ini.text());
    // Only COM13 is new, so it alone is added, at the end of its section. Lines the reader ignored
    // and the spelling of com12 stay as they were.
    writePortTable(written, {{3, "/dev/pts/4"}, {12, "/dev/ttyUSB0"}, {13, "/dev/ttyUSB1"}});
    EXPECT_EQ(written.text(), "[Anschluesse]\n"
                              "; the simulator\n"
                              "COM3=/dev/pts/4\n"
                              "COM0=/dev/zero\n"
                              "COM257=/dev/ttyS9\n"
                              "COMx=/dev/ttyS8\n"
                              "COM7=\n"
                              "com12 = /dev/ttyUSB0 \n"
                              "COM20=/dev/pts/4\n"
                              "COM13=/dev/ttyUSB1\n"
                              "[Schnittstelle]\n"
                              "COM5=/dev/ttyS5\n");
}

} // namespace
} // namespace pageflash
