#include "filewrite.h"
#include "platformfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace filewrite {
namespace {

namespace fs = std::filesystem;

// A directory of its own under the system's temporary directory, removed afterwards.
class FileOnDisk : public testing::Test
{
protected:
    // A fresh name of its own, as mkdtemp would give, which Windows lacks.
    void SetUp() override
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_dir.empty(); ++attempt) {
            const fs::path dir =
                fs::temp_directory_path() / ("filewrite-" + std::to_string(random()));
            if (fs::create_directory(dir))
                m_dir = dir;
        }
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(m_dir / "kept", fs::perms::owner_all, ignored);
        fs::remove_all(m_dir);
    }

    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::ptrdiff_t entries() const
    {
        return std::distance(fs::directory_iterator(m_dir), fs::directory_iterator());
    }

    fs::path m_dir;
};

TEST_F(FileOnDisk, aNewFileIsMadeOnlyWhereNothingHasTheName)
{
    const fs::path free = m_dir / "free";
    std::error_code error;
    std::FILE* file = createNewFile(free, error);
    ASSERT_NE(file, nullptr) << error.message();
    EXPECT_FALSE(error);
    EXPECT_GE(std::fputs("neu", file), 0);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read(free), "neu");

    // Whatever already has the name stays as it was; nothing is written through a link.
    const fs::path victim = m_dir / "victim";
    write(victim, "keep");
    struct Row
    {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<void(const fs::path&)> check;
    };
    const Row rows[] = {
        {"file", [&](const fs::path& taken) { write(taken, "[A]\r\nB=1\r\n"); },
         [&](const fs::path& taken) { EXPECT_EQ(read(taken), "[A]\r\nB=1\r\n"); }},
        {"empty file", [&](const fs::path& taken) { write(taken, ""); },
         [&](const fs::path& taken) { EXPECT_EQ(fs::file_size(taken), 0u); }},
#ifndef _WIN32
        {"link to a file", [&](const fs::path& taken) { fs::create_symlink(victim, taken); },
         [&](const fs::path& taken) {
             EXPECT_TRUE(fs::is_symlink(taken));
             EXPECT_EQ(read(victim), "keep");
         }},
        {"link to nothing",
         [&](const fs::path& taken) { fs::create_symlink(m_dir / "nothing", taken); },
         [&](const fs::path&) { EXPECT_FALSE(fs::exists(m_dir / "nothing")); }},
#endif
    };
    for (const Row& row : rows) {
        const fs::path taken = m_dir / (std::string("taken ") + row.name);
        row.make(taken);
        file = createNewFile(taken, error);
        EXPECT_EQ(file, nullptr) << row.name;
        if (file != nullptr)
            std::fclose(file);
        EXPECT_EQ(error, std::errc::file_exists) << row.name << ": " << error.message();
        row.check(taken);
    }

    const fs::path directory = m_dir / "directory";
    fs::create_directory(directory);
    EXPECT_EQ(createNewFile(directory, error), nullptr);
    EXPECT_TRUE(error);
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(createNewFile(m_dir / "missing" / "file", error), nullptr);
    EXPECT_TRUE(error);
}

// The name is given the new file; a hard link elsewhere (a snapshot made with cp -al) keeps
// the old content, and the file keeps its permissions.
TEST_F(FileOnDisk, aFileIsReplacedWholeAndItsOtherLinksKeepTheOldContent)
{
    const fs::path path = m_dir / "image.srd";
    const fs::path snapshot = m_dir / "yesterday.srd";
    write(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::perms permissions = fs::status(path).permissions();
    fs::create_hard_link(path, snapshot);

    EXPECT_FALSE(writeFile(path, "new content"));
    EXPECT_EQ(read(path), "new content");
    EXPECT_EQ(read(snapshot), "old");
    EXPECT_EQ(fs::status(path).permissions(), permissions);
    EXPECT_EQ(entries(), 2);

    EXPECT_FALSE(writeFile(m_dir / "new.srd", ""));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "new.srd"));
    EXPECT_EQ(fs::file_size(m_dir / "new.srd"), 0u);
    // Empty content without a buffer at all, as an empty QByteArray passes it.
    EXPECT_FALSE(writeFile(m_dir / "empty.jsonl", std::string_view()));
    EXPECT_EQ(fs::file_size(m_dir / "empty.jsonl"), 0u);
}

// Whatever stands in the way is reported with its reason and stays as it was, with nothing
// left beside it.
TEST_F(FileOnDisk, whatCannotBeReplacedIsKeptAndTheReasonGiven)
{
    const fs::path kept = m_dir / "kept";
    struct Row
    {
        const char* name;
        std::function<void()> make;
        fs::path path;
        std::error_code reason;
    };
    const Row rows[] = {
        {"directory", [&] { fs::create_directory(kept); }, kept,
         std::make_error_code(std::errc::is_a_directory)},
        {"file marked read-only",
         [&] {
             write(kept, "keep");
             fs::permissions(kept, fs::perms::owner_read | fs::perms::group_read);
         },
         kept, std::make_error_code(std::errc::permission_denied)},
        {"missing folder", [] {}, kept / "file",
#ifdef _WIN32 // Windows' own code, which its message describes in the system's language
         std::error_code(ERROR_PATH_NOT_FOUND, std::system_category())},
#else
         std::make_error_code(std::errc::no_such_file_or_directory)},
#endif
#ifndef _WIN32 // mingw's library makes no symbolic links
        {"link loop", [&] { fs::create_symlink(kept, kept); }, kept,
         std::make_error_code(std::errc::too_many_symbolic_link_levels)},
#endif
    };
    for (const Row& row : rows) {
        row.make();
        const fs::file_type before = fs::symlink_status(kept).type();
        EXPECT_EQ(writeFile(row.path, "new"), row.reason) << row.name;
        EXPECT_EQ(fs::symlink_status(kept).type(), before) << row.name;
        if (before == fs::file_type::regular) {
            EXPECT_EQ(read(kept), "keep") << row.name;
        }
        EXPECT_LE(entries(), 1) << row.name;
        std::error_code ignored;
        fs::permissions(kept, fs::perms::owner_all, ignored);
        fs::remove_all(kept);
    }
}

#ifndef _WIN32
// As the shell's '>': a device is written into, through a link too, and never replaced by a
// regular file; what the device says about the write is the answer. The nodes are the test's
// own (as the system's null and full devices), so a fault here cannot replace /dev/null.
TEST_F(FileOnDisk, aDeviceIsWrittenIntoAndNeverReplaced)
{
    const fs::path null = m_dir / "null";
    const fs::path full = m_dir / "full";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "making device nodes needs root: " << std::strerror(errno);
    const fs::path link = m_dir / "out";
    fs::create_symlink(null, link);
    struct Row
    {
        fs::path path;
        std::error_code reason;
    };
    const Row rows[] = {
        {null, {}},
        {link, {}},
        {full, std::make_error_code(std::errc::no_space_on_device)},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(writeFile(row.path, "image"), row.reason) << row.path;
        EXPECT_TRUE(fs::is_character_file(row.path)) << row.path;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entries(), 3);
}

// A FIFO gets the content when something reads it; without a reader it is refused at once
// instead of holding the program.
TEST_F(FileOnDisk, aFifoIsWrittenIntoOrRefusedWithoutAReader)
{
    const fs::path fifo = m_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::error_code alone = writeFile(fifo, "records");
    EXPECT_EQ(alone, Error::fifoWithoutReader);
    EXPECT_EQ(alone.message(), "nothing reads from this FIFO");

    std::string received;
    std::thread reader([&] { received = read(fifo); });
    // The reader's open may come after the writer's; the writer tries until it is there.
    std::error_code written = Error::fifoWithoutReader;
    for (int attempt = 0; attempt < 500 && written == Error::fifoWithoutReader; ++attempt) {
        written = writeFile(fifo, "records");
        if (written == Error::fifoWithoutReader)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    EXPECT_FALSE(written) << written.message();
    EXPECT_EQ(received, "records");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), 1);
}
#endif

} // namespace
} // namespace filewrite
