/*
 * Creates and opens a file in one step, leaving no gap between check and creation.
 */
#include "newfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pageflash {

std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // errno is saved before close and unlink can overwrite it; the file just created is
        // removed again.
        error.assign(errno, std::generic_category());
        ::close(fd);
        ::unlink(path.c_str());
        return nullptr;
    }
    error.clear();
    return file;
}

} // namespace pageflash
