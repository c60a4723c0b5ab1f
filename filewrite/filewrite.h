#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <type_traits>

// The one way the programs write a file they make or replace. QSaveFile is passed over: it
// puts a regular file in place of a device node, ignores a failed sync, and the Qt-free cores
// need the same writer.
namespace filewrite {

// Writes content to the file at path so that the file holds either its old content or all of
// the new one: into a new file beside it (created exclusively), every write checked, flushed
// to the disk, given the old file's permissions, then renamed over it. On any failure the new
// file is removed and the old one stays byte for byte; a file hard-linked elsewhere keeps its
// old content there. Links are followed to their target, made if it is missing, as the
// shell's '>' does. A device or FIFO is written into, never replaced; a FIFO that nobody reads
// is refused at once. Refused as well: a directory, and a file that nobody may write (marked
// read-only), which the user means to keep.
// Returns the reason when the file was not written (message() says it in words), or an empty
// error.
std::error_code writeFile(const std::filesystem::path& path, std::string_view content);

// The file that path names once its links are followed as writeFile follows them (it may be
// missing); error set for a loop of links or a link that cannot be read.
std::filesystem::path linkTarget(const std::filesystem::path& path, std::error_code& error);

// Opens the file at path for appending, as the shell's '>>' does: made when missing, links
// followed, every write landing at the file's end even after another program cut the file
// short (log rotation's copytruncate). A FIFO that nobody reads is refused at once rather than
// waited for. Returns the open descriptor (a C run-time one on Windows), which the caller
// closes, or -1 with error set.
int openForAppending(const std::filesystem::path& path, std::error_code& error);

// The writer's own reason beside the system's.
enum class Error { fifoWithoutReader = 1 };
std::error_code make_error_code(Error error);

} // namespace filewrite

template <> struct std::is_error_code_enum<filewrite::Error> : std::true_type
{
};
