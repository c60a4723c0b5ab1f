/*
 * Checks how window position, port and service mode are read from INI text and written back. Most
 * tests hand the text straight to IniFile and readSettings(), without a file. The last one saves
 * and loads a real file and therefore runs in a directory of its own, which its fixture makes the
 * working directory and later removes.
 */
#include "settings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace pageflash {
namespace {

// Taken from the build, so the rows hold whichever code was built in.
const std::string kCode = std::to_string(PAGEFLASH_SERVICE_CODE);

TEST(Settings, onlyRightWithTheCodeGivesServiceModeAtTopLeft)
{
    const Settings settings = readSettings(IniFile("[Fenster]\nRight=" + kCode + "\n"));
    EXPECT_TRUE(settings.serviceMode);
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.top, 0);
    EXPECT_EQ(settings.left, 0);
}

// Section and key are found in either case and with spaces around the equals sign, but the value
// must be the code and nothing more: a trailing letter, an empty value, another key or another
// section leaves the mode off.
TEST(Settings, serviceModeNeedsExactlyTheCode)
{
    const std::pair<std::string, bool> rows[] = {
        {"[Fenster]\nRight=" + kCode + "\n", true},
        {"[fenster]\nright = " + kCode + "\n", true},
        {"[Fenster]\nRight=" + std::to_string(PAGEFLASH_SERVICE_CODE + 1) + "\n", false},
        {"[Fenster]\nRight=" + kCode + "x\n", false},
        {"[Fenster]\nRight=\n", false},
        {"[Fenster]\nTop=" + kCode + "\n", false},
        {"[Schnittstelle]\nRight=" + kCode + "\n", false},
        {"", false},
    };
    for (const auto& [text, on] : rows)
        EXPECT_EQ(readSettings(IniFile(text)).serviceMode, on) << text;
}

TEST(Settings, theDefaultAccessCodeIs8351)
{
    // A build with its own code would rightly refuse the default one.
    if (PAGEFLASH_OWN_SERVICE_CODE)
        GTEST_SKIP() << "built with an access code of its own";
    EXPECT_TRUE(readSettings(IniFile("[Fenster]\nRight=8351\n")).serviceMode);
    for (const char* other : {"8350", "8352", "0", "83510"})
        EXPECT_FALSE(
            readSettings(IniFile(std::string("[Fenster]\nRight=") + other + "\n")).serviceMode)
            << other;
}

TEST(Settings, valuesAndTheirRoundTrip)
{
    // Both hex spellings are read, 0x20 as 32 and $10 as 16, while a port that is no number counts
    // as 0.
    IniFile ini("; Werkstatt\n"
                "[Fenster]\n"
                "Right=12\n"
                "Top=0x20\n"
                "Left=$10\n"
                "Breite=400\n"
                "[Schnittstelle]\n"
                "Port=abc\n");
    const Settings before = readSettings(ini);
    EXPECT_EQ(before.port, 0);
    EXPECT_EQ(before.top, 32);
    EXPECT_EQ(before.left, 16);
    EXPECT_FALSE(before.serviceMode);

    // Only the three values change. The comment, the order of the lines and the keys not written
    // here, Right and Breite, must come through untouched, and Top loses its hex spelling.
    writeSettings(ini, 3, 200, -8);
    EXPECT_EQ(ini.text(), "; Werkstatt\n"
                          "[Fenster]\n"
                          "Right=12\n"
                          "Top=200\n"
                          "Left=-8\n"
                          "Breite=400\n"
                          "[Schnittstelle]\n"
                          "Port=3\n");
    const Settings after = readSettings(ini);
    EXPECT_EQ(after.port, 3);
    EXPECT_EQ(after.top, 200);
    EXPECT_EQ(after.left, -8);
}

// Runs a test in a fresh directory of its own as the working directory, and goes back and
// removes it afterwards.
class SettingsFileInWorkingDirectory : public testing::Test
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            const fs::path dir =
                fs::temp_directory_path() / ("settings-" + std::to_string(random()));
            // create_directory() returns false for a directory that is already there, so a name in
            // use is tried again and m_dir only ever names a directory made here. That matters
            // because TearDown() deletes it with all its contents.
            if (fs::create_directory(dir))
                m_dir = dir;
        }
        ASSERT_FALSE(m_dir.empty());
        m_before = fs::current_path();
        fs::current_path(m_dir);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown() even after a failed assertion in SetUp(); without a
        // directory, m_before was not set either.
        if (m_dir.empty())
            return;
        // Leave the directory first, since Windows does not remove one that is a process's working
        // directory.
        std::filesystem::current_path(m_before);
        std::filesystem::remove_all(m_dir);
    }

    std::filesystem::path m_before;
    std::filesystem::path m_dir;
};

// The file is config.ini in the working directory, not beside the program, and the name the
// messages show (".\config.ini" on Windows) is that same file.
TEST_F(SettingsFileInWorkingDirectory, isConfigIniThereUnderTheNameTheMessagesShow)
{
    IniFile ini;
    writeSettings(ini, 12, 40, 30);
    ASSERT_TRUE(ini.save(kSettingsFileName));

    const std::filesystem::path file = m_dir / "config.ini";
    ASSERT_TRUE(std::filesystem::is_regular_file(file));
    std::error_code error;
    // Asks the file system whether both names lead to one file, which comparing the spellings
    // could not tell.
    EXPECT_TRUE(std::filesystem::equivalent(m_dir / kSettingsDisplayName, file, error))
        << kSettingsDisplayName << ": " << error.message();
    IniFile back;
    ASSERT_TRUE(back.load(kSettingsDisplayName));
    EXPECT_EQ(readSettings(back).port, 12);
}

} // namespace
} // namespace pageflash
