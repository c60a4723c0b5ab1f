#include "masterlock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace linkpanel {

namespace {

// Where serial ports' locks live too, writable by all users; the temporary folder otherwise.
QString lockFolder()
{
    const QString runLock = QStringLiteral("/run/lock");
    return ::access("/run/lock", W_OK | X_OK) == 0 ? runLock : QDir::tempPath();
}

void* toHandle(int fd)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd) + 1);
}

int toFd(void* handle)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

// Read-only, so that a lock file another user made can be locked too; never created over an
// existing one (another user's file in a sticky folder may refuse O_CREAT).
int openLockFile(const QByteArray& path)
{
    for (;;) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        const int made =
            ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Readable by every user whatever this process's umask (the service's is 0077): a
        // program that cannot open the file cannot see the lock.
        if (made >= 0)
            ::fchmod(made, 0644);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
}

} // namespace

std::optional<MasterLock> MasterLock::take(const std::string& devicePath)
{
    const QByteArray path = QFile::encodeName(
        QDir(lockFolder()).filePath(QString::fromStdString(name(devicePath) + ".lock")));
    const int fd = openLockFile(path);
    if (fd < 0)
        return MasterLock(nullptr);
    // Per open file: a second take in this process is refused like another process's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return std::nullopt;
        return MasterLock(nullptr);
    }
    return MasterLock(toHandle(fd));
}

MasterLock::~MasterLock()
{
    if (m_handle != nullptr)
        ::close(toFd(m_handle));
}

} // namespace linkpanel
