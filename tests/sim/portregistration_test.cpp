/*
 * Runs registerPort and unregisterPort on a real config.ini in a temporary folder and compares the
 * whole file byte for byte afterwards. A test writes a starting text, makes the call and reads the
 * file back, so line endings, foreign sections and the order of entries count as much as the
 * returned number. Refused registrations return 0 and leave a text in error.
 */
#include "portregistration.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace sim {
namespace {

class PortRegistration : public testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep test processes that run side by side out of each
        // other's folder.
        m_dir = std::filesystem::temp_directory_path() /
                ("portregistration-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path file() const { return m_dir / "config.ini"; }
    // Binary mode here and in read() keeps "\r\n" from being translated. The temporary stream
    // closes at the end of the statement, so the text is on file before the next call opens it.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
    std::string read() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path m_dir;
};

TEST_F(PortRegistration, choosesTheNumberAndKeepsTheRestOfTheFile)
{
    struct Row
    {
        const char* name;
        std::string before;
        int requested;
        int number;
        std::string after;
    };
    const std::string head = "; mine\r\n[Fenster]\r\nTop=5\r\n";
    // With COM1 and COM3 taken, request 0 gives 2, and the new line goes behind COM3 instead of
    // being sorted in. A device already listed as COM9 keeps 9 although 4 was asked for.
    const Row rows[] = {
        {"no file yet", "", 0, 1, "[Anschluesse]\nCOM1=/dev/pts/7\n"},
        {"lowest free number", head + "[Anschluesse]\r\nCOM1=/dev/ttyUSB0\r\nCOM3=/dev/ttyS0\r\n",
         0, 2,
         head + "[Anschluesse]\r\nCOM1=/dev/ttyUSB0\r\nCOM3=/dev/ttyS0\r\nCOM2=/dev/pts/7\r\n"},
        {"the number it already has", head + "[Anschluesse]\r\nCOM9=/dev/pts/7\r\n", 4, 9,
         head + "[Anschluesse]\r\nCOM9=/dev/pts/7\r\n"},
        {"the number asked for, over another entry", head + "[Anschluesse]\r\nCOM4=/dev/pts/2\r\n",
         4, 4, head + "[Anschluesse]\r\nCOM4=/dev/pts/7\r\n"},
    };
    for (const Row& row : rows) {
        // An empty before therefore means a missing file, not an empty one.
        std::filesystem::remove(file());
        if (!row.before.empty())
            write(row.before);
        std::string error;
        EXPECT_EQ(registerPort(file(), "/dev/pts/7", row.requested, error), row.number) << row.name;
        EXPECT_EQ(error, "") << row.name;
        EXPECT_EQ(read(), row.after) << row.name;
    }
}

TEST_F(PortRegistration, refusesWhatItCannotDo)
{
    std::string error;
    EXPECT_EQ(registerPort(file(), "/dev/pts/7", 257, error), 0);
    EXPECT_EQ(error, "not a port number: 257");
    EXPECT_FALSE(std::filesystem::exists(file()));

    // A folder where the file should be can be neither read nor written.
    std::filesystem::create_directory(file());
    error.clear();
    EXPECT_EQ(registerPort(file(), "/dev/pts/7", 0, error), 0);
    EXPECT_NE(error, "");
}

TEST_F(PortRegistration, unregisterEmptiesOnlyItsOwnEntry)
{
    write("[Anschluesse]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/pts/7\n[Fenster]\nLeft=3\n");
    // COM1 belongs to another device, so nothing may change; for COM2 the device matches, and the
    // key stays with an empty value.
    unregisterPort(file(), 1, "/dev/pts/7");
    EXPECT_EQ(read(), "[Anschluesse]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/pts/7\n[Fenster]\nLeft=3\n");
    unregisterPort(file(), 2, "/dev/pts/7");
    EXPECT_EQ(read(), "[Anschluesse]\nCOM1=/dev/ttyUSB0\nCOM2=\n[Fenster]\nLeft=3\n");
}

} // namespace
} // namespace sim
