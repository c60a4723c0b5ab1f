#include "consoleoutput_win.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

// A console of the test's own, as cmd gives a program: it shows text in its code page (437
// here, 850 on a German Windows), in which UTF-8 bytes are other characters.
class ConsoleOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::FreeConsole();
        ASSERT_TRUE(::AllocConsole());
        m_console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_console, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        ::CloseHandle(m_console);
        ::FreeConsole();
    }

    // The characters of the console's first line, trailing blanks cut off.
    std::wstring firstLine()
    {
        wchar_t line[80] = {};
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(m_console, line, 80, COORD{0, 0}, &read);
        std::wstring text(line, read);
        text.erase(text.find_last_not_of(L' ') + 1);
        return text;
    }

    HANDLE m_console = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleOutputTest, aConsoleShowsTheTextEvenWhenACharacterIsCutBetweenWrites)
{
    ConsoleOutput output(m_console);
    ASSERT_TRUE(output.isConsole());
    // "Gerät 25 °C ✓": two-byte characters and a three-byte one, each cut between writes.
    EXPECT_EQ(output.write("Ger\xC3"), 0u);
    EXPECT_EQ(output.write("\xA4t 25 \xC2"), 0u);
    EXPECT_EQ(output.write("\xB0"
                           "C \xE2\x9C"),
              0u);
    EXPECT_EQ(output.write("\x93"), 0u);
    EXPECT_EQ(firstLine(), L"Ger\u00e4t 25 \u00b0C \u2713");
}

TEST(ConsoleOutput, aFileGetsTheBytesAsTheyAre)
{
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(::GetTempPathW(MAX_PATH, folder) && ::GetTempFileNameW(folder, L"co", 0, path));
    const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        ConsoleOutput output(file);
        EXPECT_FALSE(output.isConsole());
        EXPECT_EQ(output.write("Ger\xC3"), 0u);
        EXPECT_EQ(output.write("\xA4t\n"), 0u);
    }
    ::CloseHandle(file);
    std::FILE* written = _wfopen(path, L"rb");
    ASSERT_NE(written, nullptr);
    char bytes[16] = {};
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, written);
    std::fclose(written);
    ::DeleteFileW(path);
    EXPECT_EQ(std::string(bytes, size), "Ger\xC3\xA4t\n");
}

} // namespace
