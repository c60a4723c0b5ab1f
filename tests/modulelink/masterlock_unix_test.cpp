// The lock of a module on Linux: its device node, or a lock file in a simulator's private
// folder. Whatever is planted where it looks, taking it neither waits nor follows a link.
#include "masterlock.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using linkpanel::kSimulatorPathPrefix;
using linkpanel::MasterLock;

namespace {

constexpr uid_t kNobody = 65534;
// A take that has not returned by then hangs.
constexpr unsigned kHangSeconds = 10;
// What a child's exit status says beyond an error code.
constexpr int kTaken = 200;
constexpr int kHeld = 201;
constexpr int kNoUser = 202;
constexpr int kHung = -1;

// A folder of the test's own, 0700, removed with everything in it.
class Folder
{
public:
    Folder()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "masterlock-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~Folder()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + '/' + name; }
    bool empty() const { return std::filesystem::is_empty(m_path); }

private:
    std::string m_path;
};

// What a take of devicePath comes to: kTaken, kHeld or the error.
int outcome(const std::string& devicePath)
{
    int error = 0;
    const auto lock = MasterLock::take(devicePath, error);
    return lock ? kTaken : error == 0 ? kHeld : error;
}

bool becomeNobody()
{
    return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// outcome(devicePath) in a child process (as user nobody when asked); kHung when the child did
// not end on its own within kHangSeconds.
int outcomeInChild(const std::string& devicePath, bool asNobody = false)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The default action of SIGALRM ends a child that hangs.
        ::alarm(kHangSeconds);
        ::_exit(asNobody && !becomeNobody() ? kNoUser : outcome(devicePath));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kHung;
}

// A process that holds the lock of a device path until it is killed.
class Holder
{
public:
    explicit Holder(const std::string& devicePath)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            int error = 0;
            const auto lock = MasterLock::take(devicePath, error);
            const char taken = lock ? 'y' : 'n';
            (void)!::write(ready[1], &taken, 1);
            ::pause();
            ::_exit(0);
        }
        char taken = 'n';
        m_holds = ::read(ready[0], &taken, 1) == 1 && taken == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~Holder() { kill(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool holds() const { return m_holds; }
    void kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_holds = false;
};

// A character device node (the null device's numbers) that any user may open; empty when the
// machine does not let the test make one.
std::string makeNode(const std::string& path)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::chmod(path.c_str(), 0666) != 0)
        return {};
    return path;
}

std::string simulated(const std::string& socketPath)
{
    return std::string(kSimulatorPathPrefix) + socketPath;
}

// A master module of either kind: a device node, or a simulator's master in a private folder.
class EitherModule : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!GetParam()) {
            m_path = simulated(m_folder.path("ferrolink-sim"));
            return;
        }
        m_path = makeNode(m_folder.path("hidraw0"));
        if (m_path.empty())
            GTEST_SKIP() << "this machine does not let the test make a device node";
    }

    Folder m_folder;
    std::string m_path;
};

} // namespace

TEST_P(EitherModule, isHeldOnceAcrossProcessesUntilItsHolderGoes)
{
    {
        int error = -1;
        const auto lock = MasterLock::take(m_path, error);
        ASSERT_TRUE(lock.has_value()) << std::strerror(error);
        EXPECT_EQ(error, 0);
        // Another binding of this process and another process are refused alike.
        EXPECT_EQ(outcome(m_path), kHeld);
        EXPECT_EQ(outcomeInChild(m_path), kHeld);
    }
    EXPECT_EQ(outcomeInChild(m_path), kTaken);

    Holder holder(m_path);
    ASSERT_TRUE(holder.holds());
    EXPECT_EQ(outcome(m_path), kHeld);
    // Killed outright, its lock goes all the same.
    holder.kill();
    EXPECT_EQ(outcome(m_path), kTaken);
    // Nothing is left of the lock in the folder (but the node).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}),
              GetParam() ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modules, EitherModule, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "DeviceNode" : "SimulatedMaster";
                         });

TEST(DeviceNodeLock, holdsAgainstAnotherUserWhoMayOpenTheModule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can act as another user";
    Folder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string node = makeNode(folder.path("hidraw0"));
    if (node.empty())
        GTEST_SKIP() << "this machine does not let the test make a device node";
    int error = 0;
    const auto lock = MasterLock::take(node, error);
    ASSERT_TRUE(lock.has_value()) << std::strerror(error);
    EXPECT_EQ(outcomeInChild(node, true), kHeld);
}

TEST(DeviceNodeLock, whatIsNoDeviceNodeIsAnErrorAtOnce)
{
    Folder folder;
    ASSERT_EQ(::mkfifo(folder.path("fifo").c_str(), 0600), 0);
    std::FILE* file = std::fopen(folder.path("file").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(::symlink("/dev/null", folder.path("link").c_str()), 0);
    const struct
    {
        const char* name;
        int error;
    } cases[] = {
        {"fifo", ENODEV}, {"file", ENODEV}, {".", ENODEV}, {"link", ELOOP}, {"gone", ENOENT},
    };
    for (const auto& [name, error] : cases)
        EXPECT_EQ(outcomeInChild(folder.path(name)), error) << name;
}

TEST(SimulatorLock, eachMasterOfASimulatorHasALockOfItsOwn)
{
    Folder folder;
    const std::string first = simulated(folder.path("ferrolink-sim"));
    const std::string second = simulated(folder.path("ferrolink-sim-2"));
    int error = 0;
    const auto lock = MasterLock::take(first, error);
    ASSERT_TRUE(lock.has_value()) << std::strerror(error);
    EXPECT_EQ(outcome(second), kTaken);
    EXPECT_EQ(outcome(first), kHeld);
}

TEST(SimulatorLock, whatIsPlantedAtTheLockFileIsAnErrorAtOnceAndStays)
{
    const struct
    {
        const char* name;
        std::function<bool(const std::string& path)> plant;
        int error;
        bool needsRoot = false;
    } cases[] = {
        {"fifo", [](const std::string& path) { return ::mkfifo(path.c_str(), 0666) == 0; }, EPERM},
        {"symlink",
         [](const std::string& path) { return ::symlink("/etc/passwd", path.c_str()) == 0; },
         ELOOP},
        {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
         EISDIR},
        {"socket",
         [](const std::string& path) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
             const bool made =
                 ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return made;
         },
         ENXIO},
        {"another user's file",
         [](const std::string& path) {
             std::FILE* file = std::fopen(path.c_str(), "w");
             if (file != nullptr)
                 std::fclose(file);
             return file != nullptr && ::chmod(path.c_str(), 0600) == 0 &&
                    ::chown(path.c_str(), kNobody, kNobody) == 0;
         },
         EPERM, true},
    };
    for (const auto& [name, plant, error, needsRoot] : cases) {
        if (needsRoot && ::geteuid() != 0)
            continue;
        Folder folder;
        const std::string socket = folder.path("ferrolink-sim");
        const std::string lockFile = MasterLock::simulatorLockPath(socket);
        ASSERT_TRUE(plant(lockFile)) << name;
        EXPECT_EQ(outcomeInChild(simulated(socket)), error) << name;
        std::error_code none;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(lockFile, none)))
            << name;
    }
}

TEST(SimulatorLock, aFolderThatIsNotTheUsersAloneIsAnError)
{
    Folder folder;
    const std::string open = folder.path("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 01777), 0);
    EXPECT_EQ(outcome(simulated(open + "/ferrolink-sim")), EPERM);
    EXPECT_TRUE(std::filesystem::is_empty(open));

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    const std::string others = folder.path("others");
    ASSERT_EQ(::mkdir(others.c_str(), 0700), 0);
    ASSERT_EQ(::chown(others.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(outcome(simulated(others + "/ferrolink-sim")), EPERM);
    EXPECT_TRUE(std::filesystem::is_empty(others));
}
