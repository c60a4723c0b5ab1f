/*
 * Makes the POSIX system calls behind the file writer, with each failure handed back as a
 * std::error_code taken from errno. The two functions that may meet a FIFO open it non-blocking,
 * then switch the descriptor back to blocking before data is written. createNewFile and
 * openForAppending pass an open file to the caller on success, and close what they opened on
 * failure.
 */
#include "filewrite.h"
#include "platformfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filewrite {

namespace {

std::error_code lastError()
{
    // Must run before any other call that may set errno, so the callers take the error first and
    // clean up afterwards.
    return {errno, std::generic_category()};
}

} // namespace

std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = lastError();
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        error = lastError();
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    error.clear();
    return file;
}

int openForAppending(const std::filesystem::path& path, std::error_code& error)
{
    // Non-blocking only for the open, as in writeInto.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        struct stat status
        {
        };
        // ENXIO can also come from a device node, so stat decides whether the FIFO's own reason
        // fits.
        const bool fifo =
            errno == ENXIO && ::stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
        error = fifo ? make_error_code(Error::fifoWithoutReader) : lastError();
        return -1;
    }
    // F_SETFL replaces the whole set of status flags, so the current ones are read first;
    // otherwise O_APPEND would be lost as well.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        error = lastError();
        ::close(fd);
        return -1;
    }
    error.clear();
    return fd;
}

std::error_code syncFile(std::FILE* file)
{
    // The order matters: fsync reaches only what fflush has already handed to the kernel.
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
        return lastError();
    return {};
}

std::error_code writeInto(const std::filesystem::path& path, std::string_view content)
{
    // Non-blocking only for the open: a FIFO without a reader answers ENXIO instead of
    // holding the program until one comes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
        error = lastError();
    // A write may take only part: of 10 bytes it accepts 4, and the next round starts at the fifth
    // with 6 left.
    while (!error && !content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A return of 0 sets no errno and would loop forever, so it ends as io_error.
            error = n < 0 ? lastError() : std::make_error_code(std::errc::io_error);
            break;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = lastError();
    return error;
}

void syncFolder(const std::filesystem::path& folder)
{
    // Some file systems refuse to sync a directory; the file itself is on the disk by then.
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace filewrite
