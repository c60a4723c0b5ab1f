#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

// The calls writeFile makes that differ between POSIX and Windows.
namespace filewrite {

// Creates path as a new file and opens it for writing in binary mode, only when nothing of
// that name exists: an existing file, directory or link is neither opened nor followed, so no
// other program's file can be written through the name. Returns the open file, or null with
// error set (std::errc::file_exists when the name is taken).
std::FILE* createNewFile(const std::filesystem::path& path, std::error_code& error);

// Flushes the file's buffers and then its data to the disk.
std::error_code syncFile(std::FILE* file);

// Writes content into a file that is not a regular one (a device, a FIFO) as the shell's '>'
// does, without replacing or truncating it. A FIFO that nobody reads is refused at once
// (std::errc::no_such_device_or_address) rather than waited for.
std::error_code writeInto(const std::filesystem::path& path, std::string_view content);

// Makes a rename in folder last through a power loss, where the system allows it.
void syncFolder(const std::filesystem::path& folder);

} // namespace filewrite
