#pragma once

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pageflash {

// Creates path as a new file and opens it for writing in binary mode, only when nothing of
// that name exists: an existing file, directory or link is neither opened nor followed, so no
// other program's file can be written through the name. Returns the open file, or null with
// error set (std::errc::file_exists when the name is taken).
std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& error);

} // namespace pageflash
