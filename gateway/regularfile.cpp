/*
 * Turns a path into an owned descriptor that is known to be a regular file, and reads from it. The
 * type is checked with fstat on the open descriptor, so the answer holds for the very file that is
 * read later. The object closes the descriptor when it is destroyed, while the refusals in open()
 * close it themselves.
 */
#include "regularfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace gateway {

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::variant<RegularFile, RegularFile::Error> RegularFile::open(const QString& path)
{
    // O_NONBLOCK: opening a FIFO without a writer would wait for one.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return Error{error == ENOENT ? Error::Kind::Missing : Error::Kind::CannotRead,
                     systemReason(error)};
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return Error{Error::Kind::CannotRead, systemReason(error)};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return Error{Error::Kind::NotRegular, QStringLiteral("it is not a regular file")};
    }
    return RegularFile(fd, status);
}

// The source is left with -1, so that only one of the two objects closes the descriptor.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_status(other.m_status)
{
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<QByteArray> RegularFile::read(qsizetype maxBytes, QString& error)
{
    QByteArray bytes(maxBytes, Qt::Uninitialized);
    qsizetype size = 0;
    // One read() may give fewer bytes than asked for, so it goes on until the limit, the end of
    // the file or an error; a call interrupted by a signal is repeated.
    while (size < maxBytes) {
        const ssize_t got = ::read(m_fd, bytes.data() + size, static_cast<size_t>(maxBytes - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = systemReason(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        size += got;
    }
    bytes.truncate(size);
    return bytes;
}

} // namespace gateway
