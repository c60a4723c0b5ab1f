#include "masterlock.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace linkpanel {

namespace {

// Never waits on a FIFO or a device, never follows a link another user could have planted.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// How often a lock file that its holder removed between our open and our lock is opened anew;
// past that the lock counts as held (its holders keep changing).
constexpr int kMaxAttempts = 8;

// A descriptor closed when it goes out of scope unless released.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

void* toHandle(int fd)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
}

int toFd(void* handle)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

using Status = struct stat;

// What taking a lock came to: the locked descriptor, or none with the error to report (0 while
// another holds the lock).
struct Outcome
{
    int fd = -1;
    int error = 0;
};

Outcome failed(int error)
{
    return {-1, error};
}

// Locks the open file without waiting. False when it cannot, with error set to why, or to 0
// when another holds the lock.
bool lockWithoutWaiting(int fd, int& error)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    error = errno == EWOULDBLOCK ? 0 : errno;
    return false;
}

// A device node is its own lock: only who may open the module can hold it, and every path to
// the node locks the same one.
Outcome lockDeviceNode(const std::string& path)
{
    Descriptor node(::open(path.c_str(), kOpenFlags));
    Status status{};
    if (node.get() < 0 || ::fstat(node.get(), &status) != 0)
        return failed(errno);
    if (!S_ISCHR(status.st_mode))
        return failed(ENODEV);
    int error = 0;
    if (!lockWithoutWaiting(node.get(), error))
        return failed(error);
    return {node.release(), 0};
}

// Whether the folder's entries are this user's alone: nobody else can plant a lock file there.
bool isPrivate(const Status& folder)
{
    return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() &&
           (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The lock file of a simulated master, beside its socket in the simulator's private folder.
// Its holder removes it on release, so a file opened just before that is locked in vain: it
// is opened anew until the one locked is still the one at the path.
Outcome lockSimulatorFile(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Status status{};
    if (directory.get() < 0 || ::fstat(directory.get(), &status) != 0)
        return failed(errno);
    if (!isPrivate(status))
        return failed(EPERM);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        Descriptor file(::openat(directory.get(), name.c_str(), kOpenFlags | O_CREAT, 0600));
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
            return failed(errno);
        if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())
            return failed(EPERM);
        int error = 0;
        if (!lockWithoutWaiting(file.get(), error))
            return failed(error);
        Status atPath{};
        if (::fstatat(directory.get(), name.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) == 0 &&
            atPath.st_dev == status.st_dev && atPath.st_ino == status.st_ino)
            return {file.release(), 0};
    }
    return failed(0);
}

} // namespace

std::optional<MasterLock> MasterLock::take(const std::string& devicePath, int& error)
{
    const bool simulated = devicePath.starts_with(kSimulatorPathPrefix);
    const std::string file =
        simulated ? simulatorLockPath(devicePath.substr(kSimulatorPathPrefix.size())) : "";
    const Outcome outcome = simulated ? lockSimulatorFile(file) : lockDeviceNode(devicePath);
    error = outcome.error;
    if (outcome.fd < 0)
        return std::nullopt;
    return MasterLock(toHandle(outcome.fd), file);
}

MasterLock::~MasterLock()
{
    if (m_handle == nullptr)
        return;
    // Removed while still locked: whoever opened it meanwhile finds it gone once it gets it.
    if (!m_file.empty())
        ::unlink(m_file.c_str());
    ::close(toFd(m_handle));
}

} // namespace linkpanel
