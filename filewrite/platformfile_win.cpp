#include "filewrite.h"
#include "platformfile.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace filewrite {

// CREATE_NEW is Windows' own exclusive create. The C run-time's "x" mode is not used: the old
// msvcrt.dll that mingw-w64 programs load refuses it.
std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& error)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            error = std::make_error_code(std::errc::file_exists);
        else
            error.assign(static_cast<int>(code), std::system_category());
        return nullptr;
    }
    // From here the descriptor, then the FILE, owns the handle.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        error = std::make_error_code(std::errc::too_many_files_open);
        ::CloseHandle(handle);
        ::DeleteFileW(path.c_str());
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::make_error_code(std::errc::too_many_files_open);
        ::_close(fd);
        ::DeleteFileW(path.c_str());
        return nullptr;
    }
    error.clear();
    return file;
}

// Shared for reading, writing and deleting, so that a viewer or a rotation can work on the
// file while records go on; the C run-time's append mode puts each write at its end.
int openForAppending(const std::filesystem::path& path, std::error_code& error)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(::GetLastError()), std::system_category());
        return -1;
    }
    const int fd =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
    if (fd < 0) {
        error = std::make_error_code(std::errc::too_many_files_open);
        ::CloseHandle(handle);
        return -1;
    }
    error.clear();
    return fd;
}

std::error_code syncFile(std::FILE* file)
{
    if (std::fflush(file) != 0 || ::_commit(::_fileno(file)) != 0)
        return {errno, std::generic_category()};
    return {};
}

// Windows' devices (NUL, COM1) are names, not files in a folder; only files are written.
std::error_code writeInto(const std::filesystem::path&, std::string_view)
{
    return std::make_error_code(std::errc::not_supported);
}

// Windows keeps no separate record of a folder's entries that a program could flush.
void syncFolder(const std::filesystem::path&) {}

} // namespace filewrite
