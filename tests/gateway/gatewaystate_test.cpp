/*
 * Saves a master's outputs and power to a state file and loads them back, in a temporary folder
 * that the fixture makes anew for each test. saveState answers nothing on success or else a
 * reason, while loadState gives a state together with lines naming what it left out. The tests go
 * from a round trip through missing, partly invalid, unreadable and oversized content to a path
 * held by something other than a regular file. The last one forks a child to make a save fail on
 * the folder's permissions.
 */
#include "gatewaystate.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace gateway {
namespace {

std::string joined(const QStringList& lines)
{
    return lines.join('\n').toStdString();
}

class GatewayState : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    // Built from folder, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const QString path = stateFilePath(folder.path(), "F00123");

    QStringList folderEntries() const
    {
        // Hidden and System also list dot files, FIFOs and dangling links, so a leftover temporary
        // file cannot go unnoticed.
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

MasterState sample()
{
    MasterState state;
    // 255 is the highest slave number that loads, as power 15 is the highest power: 256 and 16 are
    // refused in the test of invalid entries.
    state.outputs[1] = {true, false};
    state.outputs[7] = {false, false};
    state.outputs[255] = {true, true};
    state.power = 15;
    return state;
}

TEST_F(GatewayState, whatWasSavedIsLoadedAgain)
{
    EXPECT_EQ(path, folder.path() + "/F00123.state");
    // Each round saves over the file of the round before, so the empty state only compares equal
    // if nothing of the sample survives.
    for (const MasterState& state : {sample(), MasterState{}, MasterState{{}, 0}}) {
        ASSERT_EQ(saveState(path, state), std::nullopt);
        const LoadedState loaded = loadState(path);
        EXPECT_EQ(loaded.state, state);
        EXPECT_TRUE(loaded.problems.isEmpty()) << joined(loaded.problems);
    }
    EXPECT_EQ(folderEntries(), QStringList{"F00123.state"}) << "no file left behind";
}

TEST_F(GatewayState, aMissingFileIsAnEmptyStateWithoutAProblem)
{
    const LoadedState loaded = loadState(path);
    EXPECT_EQ(loaded.state, MasterState{});
    EXPECT_TRUE(loaded.problems.isEmpty()) << joined(loaded.problems);
}

TEST_F(GatewayState, invalidEntriesAreLeftOutAndNamedTheRestIsTaken)
{
    writeFile(path, R"({"power": 16, "colour": "red", "slaves": {
        "3": {"out1": true, "out2": false},
        "0": {"out1": true, "out2": true},
        "256": {"out1": true, "out2": true},
        "04": {"out1": true, "out2": true},
        "x\u0001": {"out1": true, "out2": true},
        "5": {"out1": 1, "out2": false},
        "6": {"out1": true},
        "8": {"out1": true, "out2": false, "out3": true},
        "9": [true, false]}})");
    const LoadedState loaded = loadState(path);
    // Power keeps its default here, because 16 is refused and not clamped to 15.
    MasterState expected;
    expected.outputs[3] = {true, false};
    EXPECT_EQ(loaded.state, expected);
    const std::string problems = joined(loaded.problems);
    for (const char* named : {"power", "colour", "\"0\"", "\"256\"", "\"04\"", "x\\x01", "slave 5",
                              "slave 6", "slave 8", "slave 9"})
        EXPECT_NE(problems.find(named), std::string::npos) << named << " in " << problems;
    EXPECT_EQ(problems.find("slave 3"), std::string::npos) << problems;
}

TEST_F(GatewayState, garbageGivesAnEmptyStateAndAFewLinesSayWhy)
{
    QByteArray manyUnknown = "{";
    for (int i = 0; i < 1000; ++i)
        manyUnknown += "\"k" + QByteArray::number(i) + "\": 1,";
    // Turns the last comma into the closing brace, so that this is valid JSON and fails for its
    // unknown entries, not its syntax.
    manyUnknown.back() = '}';
    // The run of brackets stays at half the size bound, so it is the parsing that has to refuse
    // it. The explicit length 4 keeps the bytes from the embedded zero on.
    const QByteArray cases[] = {
        "",
        "not json",
        "[1, 2]",
        "\"text\"",
        "{\"slaves\": 3, \"power\": 2.5}",
        QByteArray(kMaxStateFileBytes / 2, '['),
        QByteArray("\xFF\xFE\x00\x01", 4),
        manyUnknown,
    };
    for (const QByteArray& bytes : cases) {
        writeFile(path, bytes);
        const LoadedState loaded = loadState(path);
        EXPECT_EQ(loaded.state, MasterState{}) << bytes.left(20).toStdString();
        EXPECT_FALSE(loaded.problems.isEmpty()) << bytes.left(20).toStdString();
        // Ten entries are named and one line sums up the rest: 1000 unknown entries give 10 lines
        // and "990 more".
        EXPECT_LE(loaded.problems.size(), 11) << joined(loaded.problems);
        for (const QString& line : loaded.problems)
            EXPECT_TRUE(line.startsWith(path)) << line.toStdString();
    }
    // The file still holds manyUnknown, so that case has to stay last in the list.
    EXPECT_TRUE(loadState(path).problems.last().contains("and 990 more entries ignored"));
}

TEST_F(GatewayState, aFileBeyondTheBoundIsNotRead)
{
    QByteArray big = "{\"power\": 3, \"pad\": \"";
    // The 2 leaves room for the closing quote and brace: 21 bytes of opening, 65513 spaces and 2
    // bytes make 65536.
    big += QByteArray(kMaxStateFileBytes - big.size() - 2, ' ') + "\"}";
    ASSERT_EQ(big.size(), kMaxStateFileBytes);
    writeFile(path, big);
    EXPECT_EQ(loadState(path).state.power, 3) << "at the bound: read";

    // A trailing space is still valid JSON, so only the size, now one byte over, can be the ground
    // for refusal.
    writeFile(path, big + " ");
    const LoadedState loaded = loadState(path);
    EXPECT_EQ(loaded.state, MasterState{});
    EXPECT_TRUE(joined(loaded.problems).find("larger than 65536 bytes") != std::string::npos)
        << joined(loaded.problems);
}

TEST_F(GatewayState, aFifoOrAFolderIsNeitherReadNorReplaced)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    LoadedState loaded = loadState(path); // must not wait for a writer
    EXPECT_EQ(loaded.state, MasterState{});
    EXPECT_TRUE(joined(loaded.problems).find("not a regular file") != std::string::npos)
        << joined(loaded.problems);
    // A save that succeeded would give the empty text here and fail the check.
    EXPECT_TRUE(saveState(path, sample()).value_or("").contains("not a regular file"));
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    // The name has to be free again before a folder can take it.
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);

    ASSERT_TRUE(QDir(folder.path()).mkdir("F00123.state"));
    loaded = loadState(path);
    EXPECT_FALSE(loaded.problems.isEmpty());
    EXPECT_TRUE(saveState(path, sample()).has_value());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(folderEntries(), QStringList{"F00123.state"});

    ASSERT_TRUE(QDir(folder.path()).rmdir("F00123.state"));
    // The link's target does not exist, so a save that followed the link would create it, which
    // the last check would show.
    ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), path));
    EXPECT_TRUE(saveState(path, sample()).has_value()) << "a link is not replaced either";
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("elsewhere")));
}

// Runs `save` in a child process that cannot write to the folder even as root (root writes
// anywhere): it drops to an unprivileged user first. Answers the child's reason, or skips.
std::optional<QString> saveWithoutWriteAccess(const QString& path, const MasterState& state)
{
    // The child has its own copy of memory, so the reason comes back through a pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first, since after setuid the process may no longer change it. The child
        // leaves by _exit, which skips destructors: a normal exit path could remove the folder the
        // parent still uses.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(77);
        const QByteArray reason = saveState(path, state).value_or(QString()).toUtf8();
        const bool written =
            ::write(pipeFds[1], reason.constData(), reason.size()) == reason.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray reason;
    char buffer[256];
    // Ends when read gives 0, which needs every write end closed, the parent's own included.
    // Reading comes before waitpid so that a child blocked on a full pipe cannot hang both.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        reason.append(buffer, got);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return QString::fromUtf8(reason);
}

TEST_F(GatewayState, aFailedSaveKeepsTheOldFileByteForByteAndLeavesNothingBehind)
{
    ASSERT_EQ(saveState(path, sample()), std::nullopt);
    const QByteArray old = contentsOf(path);
    // Only the folder is read-only: the file itself may be written by anyone.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    // Others may still list and enter the folder, but creating, renaming or removing an entry
    // needs the write permission taken away here.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);

    const auto reason = saveWithoutWriteAccess(path, MasterState{});
    // Restored before any check or skip can end the test, so that the temporary folder can be
    // removed.
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    if (!reason)
        GTEST_SKIP() << "cannot drop root's rights here";
    // Without its first letter the text matches in either case.
    EXPECT_TRUE(reason->contains("ermission denied")) << reason->toStdString();
    EXPECT_EQ(contentsOf(path), old);
    EXPECT_EQ(folderEntries(), QStringList{"F00123.state"});
}

} // namespace
} // namespace gateway
