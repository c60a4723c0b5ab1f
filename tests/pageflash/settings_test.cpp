#include "settings.h"

#include <gtest/gtest.h>
#include <string>

namespace pageflash {
namespace {

const std::string kCode = std::to_string(PAGEFLASH_SERVICE_CODE);

TEST(Settings, onlyRightWithTheCodeGivesServiceModeAtTopLeft)
{
    const Settings settings = readSettings(IniFile("[Fenster]\nRight=" + kCode + "\n"));
    EXPECT_TRUE(settings.serviceMode);
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.top, 0);
    EXPECT_EQ(settings.left, 0);
}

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

} // namespace
} // namespace pageflash
