/*
 * Checks the reading and writing of settings files in INI form. parseInteger and the lookups are
 * tested on text in memory, and so are changes, which have to leave foreign lines byte for byte
 * alone. The tests on disk use a fixture with a directory of its own and follow the path load,
 * setInteger or setValue, save. They compare file contents and count directory entries, so that a
 * save that fails or leaves a helper file behind is noticed.
 */
#include "inifile.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#endif

namespace pageflash {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The line end of a file that has none yet: the system's own.
#ifdef _WIN32
const std::string kNewFileEnd = "\r\n";
#else
const std::string kNewFileEnd = "\n";
#endif

// Text that is not wholly a number gives 0, just as "0" does, so a caller can't tell the two
// apart. Blanks around the number are allowed, blanks inside are not.
TEST(ParseInteger, decimalAndHexadecimal)
{
    // Decimal numbers must fit a signed 32-bit int, while hexadecimal ones may fill all 32 bits:
    // $FFFFFFFF becomes -1, but $100000000 has a 33rd bit and gives 0. $209F is 8192 + 159 = 8351.
    const std::pair<const char*, int> rows[] = {
        {"12", 12},
        {"  12 ", 12},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", 0},
        {"99999999999999999999", 0},
        {"$1F", 31},
        {"$1f", 31},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$209F", 8351},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000000", 0},
        {"$", 0},
        {"0x", 0},
        {"$G1", 0},
        {"", 0},
        {"abc", 0},
        {"12abc", 0},
        {"1 2", 0},
        {"1.5", 0},
        {"--1", 0},
        {"x1F", 0},
    };
    for (const auto& [text, value] : rows)
        EXPECT_EQ(parseInteger(text), value) << '"' << text << '"';
}

// The first match wins, both for a key repeated in its section and for a section that occurs
// twice. A key before any section header and a commented-out key don't count, so of 99, 5, 7, 8
// and 9 only 7 is found.
TEST(IniFile, readsValuesWhateverTheCaseAndBlanks)
{
    const IniFile ini("Port=99\n"
                      "[Schnittstelle]\n"
                      "; Port=5\n"
                      "  port =  7  \n"
                      "Port=8\n"
                      "[Fenster]\n"
                      "Top=$10\r\n"
                      "[schnittstelle]\n"
                      "Port=9\n"
                      "[Leer]");
    EXPECT_EQ(ini.value("Schnittstelle", "Port"), "7");
    EXPECT_EQ(ini.integer("SCHNITTSTELLE", "PORT"), 7);
    EXPECT_EQ(ini.integer("Fenster", "Top"), 16);
    // Port stands in the sections before and after this one: the search has to stop at the next
    // header.
    EXPECT_EQ(ini.value("Fenster", "Port"), std::nullopt);
    EXPECT_EQ(ini.value("Leer", "Port"), std::nullopt);
    // value() tells a missing entry from a present one by nullopt; integer() turns it into 0.
    EXPECT_EQ(ini.value("Fehlt", "Port"), std::nullopt);
    EXPECT_EQ(ini.integer("Fehlt", "Port"), 0);
}

TEST(IniFile, writingChangesOnlyTheOwnedLines)
{
    struct Row
    {
        const char* name;
        std::string before;
        std::string after;
    };
    // A new key goes directly behind the section's last key, so a blank line and comment above the
    // next header stay with that next section. In the junk row, Top without "=" is no key: the new
    // line goes in before it. The s suffix keeps the text from ending at its leading zero byte.
    const Row rows[] = {
        {"value replaced, spacing before it kept",
         "; mein Kommentar\n[Fenster]\nTop = 5\nRight=8351\n",
         "; mein Kommentar\n[Fenster]\nTop = 120\nRight=8351\n"},
        {"missing key after the section's last key",
         "[Fenster]\nRight=1\n\n; zum Port\n[Schnittstelle]\nPort=2\n",
         "[Fenster]\nRight=1\nTop=120\n\n; zum Port\n[Schnittstelle]\nPort=2\n"},
        {"missing section at the end", "[Andere]\nX=1\n", "[Andere]\nX=1\n[Fenster]\nTop=120\n"},
        {"last line without line end", "[Fenster]\nRight=1", "[Fenster]\nRight=1\nTop=120\n"},
        {"windows line ends kept", "[Fenster]\r\nRight=1\r\n",
         "[Fenster]\r\nRight=1\r\nTop=120\r\n"},
        {"empty file", "", "[Fenster]" + kNewFileEnd + "Top=120" + kNewFileEnd},
        {"first of duplicate keys", "[Fenster]\nTop=1\nTop=2\n", "[Fenster]\nTop=120\nTop=2\n"},
        {"unchanged value keeps its line", "[Fenster]\n  TOP =  120 \n",
         "[Fenster]\n  TOP =  120 \n"},
        {"binary junk kept", "\x00\xFF\x81junk\n[Fenster]\nTop\n"s,
         "\x00\xFF\x81junk\n[Fenster]\nTop=120\nTop\n"s},
    };
    for (const Row& row : rows) {
        IniFile ini(row.before);
        ini.setInteger("Fenster", "Top", 120);
        EXPECT_EQ(ini.text(), row.after) << row.name;
        // Reading back also proves that the changed line is the one a lookup finds, which matters
        // for the duplicate keys.
        EXPECT_EQ(ini.integer("Fenster", "Top"), 120) << row.name;
    }
}

// A directory of its own under the system's temporary directory, removed afterwards.
class IniFileOnDisk : public testing::Test
{
protected:
    // A fresh name of its own, as mkdtemp would give, which Windows lacks.
    void SetUp() override
    {
        std::random_device random;
        // create_directory returns false for a directory that already exists, so a name in use is
        // passed over and TearDown never deletes somebody else's directory.
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            const fs::path dir =
                fs::temp_directory_path() / ("inifile-" + std::to_string(random()));
            if (fs::create_directory(dir))
                m_dir = dir;
        }
        ASSERT_FALSE(m_dir.empty());
    }
    // remove_all deletes symbolic links themselves and does not follow them.
    void TearDown() override { fs::remove_all(m_dir); }

    static std::string read(const fs::path& path)
    {
        // Binary mode here and in write() keeps Windows from converting line ends, which the tests
        // compare exactly.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& path, const std::string& text)
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the next one runs.
        std::ofstream(path, std::ios::binary) << text;
    }

    // Empty until SetUp has created the directory; its loop uses that as the sign to go on trying.
    fs::path m_dir;
};

TEST_F(IniFileOnDisk, roundTripKeepsTheUsersFile)
{
    const fs::path path = m_dir / "config.ini";
    const std::string original = "; von Hand\r\n[Fenster]\r\nRight=8351\r\nFarbe=blau\r\n";
    write(path, original);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    // Read back instead of using the constants above, since a system may not store every
    // permission bit as asked.
    const fs::perms permissions = fs::status(path).permissions();

    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    EXPECT_EQ(ini.text(), original);
    ini.setInteger("Fenster", "Left", 3);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(read(path), "; von Hand\r\n[Fenster]\r\nRight=8351\r\nFarbe=blau\r\nLeft=3\r\n");
    EXPECT_EQ(fs::status(path).permissions(), permissions);
    // One entry means that saving left no helper file beside the settings file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileOnDisk, savingMakesAFileThatIsNotThereYet)
{
    IniFile ini;
    ini.setInteger("Fenster", "Top", 1);
    ASSERT_TRUE(ini.save(m_dir / "config.ini"));
    EXPECT_EQ(read(m_dir / "config.ini"), "[Fenster]" + kNewFileEnd + "Top=1" + kNewFileEnd);
}

TEST_F(IniFileOnDisk, savingThroughALinkToAMissingFileMakesTheFile)
{
#ifdef _WIN32
    // GTEST_SKIP returns from the test at once; the rest is still compiled on Windows but does not
    // run.
    GTEST_SKIP() << "settings files behind symbolic links are a POSIX matter";
#endif
    IniFile ini;
    ini.setInteger("Fenster", "Top", 1);
    const fs::path link = m_dir / "linked.ini";
    // The link's target does not exist yet: save has to create it where the link points, not put a
    // plain file in the link's place.
    fs::create_symlink(m_dir / "target.ini", link);
    ASSERT_TRUE(ini.save(link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(m_dir / "target.ini"), "[Fenster]\nTop=1\n");
}

TEST_F(IniFileOnDisk, savingThroughALinkKeepsTheLink)
{
#ifdef _WIN32
    GTEST_SKIP() << "settings files behind symbolic links are a POSIX matter";
#endif
    const fs::path target = m_dir / "real.ini";
    const fs::path link = m_dir / "config.ini";
    write(target, "[A]\nB=1\n");
    fs::create_symlink(target, link);
    IniFile ini;
    ASSERT_TRUE(ini.load(link));
    ini.setInteger("A", "B", 2);
    ASSERT_TRUE(ini.save(link));
    // Renaming a new file onto the link's own path would replace the link and leave real.ini with
    // the old value.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), "[A]\nB=2\n");
}

// A settings file the user marked read-only, or (on Windows) one another program holds open,
// is reported and left as it was, with nothing left beside it.
TEST_F(IniFileOnDisk, aReadOnlyOrHeldFileIsNotReplaced)
{
    const fs::path path = m_dir / "config.ini";
    const std::string original = "[Fenster]\r\nTop=5\r\n";
    struct Row
    {
        const char* name;
        // Makes the file unwritable; returns what makes it writable again.
        std::function<std::function<void()>()> lock;
    };
    const Row rows[] = {
        {"read-only",
         [&] {
             // On POSIX a rename needs write access to the directory only, so this mark alone
             // would not keep the file from being replaced; save has to respect it by itself.
             fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                       fs::perms::others_read);
             // Also lets the next row write the original text again and TearDown remove the file
             // on Windows.
             return [&] { fs::permissions(path, fs::perms::owner_write, fs::perm_options::add); };
         }},
#ifdef _WIN32
        {"held open without sharing its deletion",
         [&] {
             // Without FILE_SHARE_DELETE, Windows refuses to delete or rename over the file while
             // the handle is open.
             const HANDLE handle =
                 CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
             EXPECT_NE(handle, INVALID_HANDLE_VALUE);
             // The handle is captured by value because the local variable is gone by the time
             // unlock runs.
             return [handle] { CloseHandle(handle); };
         }},
#endif
    };
    for (const Row& row : rows) {
        write(path, original);
        IniFile ini;
        ASSERT_TRUE(ini.load(path));
        ini.setInteger("Fenster", "Top", 120);
        // Locked only after loading and changing, so that save is the one step that meets the
        // obstacle.
        const std::function<void()> unlock = row.lock();
        EXPECT_FALSE(ini.save(path)) << row.name;
        unlock();
        EXPECT_EQ(read(path), original) << row.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1)
            << row.name;
    }
}

TEST_F(IniFileOnDisk, missingOrUnreadableFileLoadsNothing)
{
    IniFile ini("[A]\nB=1\n");
    EXPECT_FALSE(ini.load(m_dir / "config.ini"));
    // A failed load also drops what the object held before, so old settings can't be taken for the
    // file's.
    EXPECT_EQ(ini.text(), "");
    EXPECT_FALSE(ini.load(m_dir));
}

// Root may write into a read-only directory, so the failures are made by a path that no
// file can take: a directory standing where the file should be, or a missing directory.
TEST_F(IniFileOnDisk, writeFailureIsReportedAndLeavesNothingBehind)
{
    IniFile ini;
    ini.setInteger("Fenster", "Top", 1);

    const fs::path directoryInTheWay = m_dir / "config.ini";
    fs::create_directory(directoryInTheWay);
    EXPECT_FALSE(ini.save(directoryInTheWay));
    EXPECT_TRUE(fs::is_directory(directoryInTheWay));

    EXPECT_FALSE(ini.save(m_dir / "missing" / "config.ini"));
    // The only entry is the directory made above: save neither created "missing" nor left a helper
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

// Files the user may have beside the settings file, whatever their names, are never touched,
// links among them never followed.
TEST_F(IniFileOnDisk, savingLeavesEveryOtherFileAlone)
{
    const fs::path path = m_dir / "config.ini";
    const fs::path victim = m_dir / "victim";
    write(path, "[A]\nB=1\n");
    write(victim, "keep");
    // Names that a save might pick for its helper file. Writing to a fixed name would destroy the
    // user's file, or reach "victim" through the link.
    write(m_dir / "config.ini.tmp", "mine");
    int files = 3;
#ifndef _WIN32 // mingw's library makes no symbolic links
    fs::create_symlink(victim, m_dir / "config.ini.new");
    ++files;
#endif
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    ini.setInteger("A", "B", 2);
    ASSERT_TRUE(ini.save(path));
    EXPECT_EQ(read(path), "[A]\nB=2\n");
    EXPECT_EQ(read(m_dir / "config.ini.tmp"), "mine");
    EXPECT_EQ(read(victim), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), files);
}

// A write that fails half way, as on a full disk. The file size limit stops root's writes too.
TEST_F(IniFileOnDisk, failedWriteLeavesTheFileAndItsNeighboursAsTheyWere)
{
#ifdef _WIN32
    GTEST_SKIP() << "the file size limit that makes the write fail is POSIX";
#else
    const fs::path path = m_dir / "config.ini";
    const std::string original = "[Fenster]\nRight=8351\n";
    write(path, original);
    write(m_dir / "config.ini.tmp", "mine");
    IniFile ini;
    ASSERT_TRUE(ini.load(path));
    // The value makes the new text far longer than the 100 bytes allowed below, so the write
    // breaks off part way.
    ini.setValue("Fenster", "Notiz", std::string(4096, 'x'));

    // The default action of SIGXFSZ ends the process; once ignored, the write fails with an error
    // that save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit limit = oldLimit;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be restored
    // without special rights.
    limit.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked later, because the limit holds for the whole process,
    // including a test report written to a file.
    const bool saved = ini.save(path);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read(path), original);
    EXPECT_EQ(read(m_dir / "config.ini.tmp"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
#endif
}

TEST_F(IniFileOnDisk, aLinkLoopIsNeitherReadNorReplaced)
{
#ifdef _WIN32
    GTEST_SKIP() << "settings files behind symbolic links are a POSIX matter";
#endif
    const fs::path path = m_dir / "config.ini";
    // The link points to itself, so resolving it never reaches a file. is_symlink below looks at
    // the link itself and works all the same.
    fs::create_symlink(path, path);
    IniFile ini("[A]\nB=1\n");
    EXPECT_FALSE(ini.load(path));
    EXPECT_FALSE(ini.save(path));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileOnDisk, aHugeFileIsNotRead)
{
    const fs::path path = m_dir / "config.ini";
    write(path, "[Fenster]\nRight=8351\n");
    // 4 GiB; the wide type is needed because 4 << 30 does not fit a 32-bit int.
    fs::resize_file(path, std::uintmax_t{4} << 30); // sparse: no disk space taken
    IniFile ini;
    EXPECT_FALSE(ini.load(path));
    EXPECT_EQ(ini.text(), "");
}

TEST_F(IniFileOnDisk, anyContentLoads)
{
    // The fixed seed repeats the same texts in each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    const fs::path path = m_dir / "config.ini";
    for (int round = 0; round < 300; ++round) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, 2000)(random), '\0');
        // About half the characters come from this set, which makes brackets, equal signs and line
        // ends frequent; the rest may be any byte. The s suffix keeps the zero byte and what
        // follows it.
        const std::string alphabet = "[]=;$0x9F-\r\n \tFensterTopRight\x00\xFF"s;
        for (char& c : text)
            c = std::uniform_int_distribution<int>(0, 1)(random) == 0
                    ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random))
                    : alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() -
                                                                                 1)(random)];
        write(path, text);
        IniFile ini;
        ASSERT_TRUE(ini.load(path));
        EXPECT_EQ(ini.text(), text);
        ini.setInteger("Fenster", "Top", round);
        // Whatever the random text holds, even half a header or a key of that name, a value just
        // set has to be the one found.
        EXPECT_EQ(ini.integer("Fenster", "Top"), round);
    }
}

} // namespace
} // namespace pageflash
