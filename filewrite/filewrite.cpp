/*
 * Replaces a file by writing its new content to a temporary file in the same folder and renaming
 * that over the target. writeFile resolves links first, and the file type found at the end of the
 * chain decides between replacement, writing in place and refusal. The steps of a replacement
 * share one error code: the first failure skips the later steps and leads to the removal of the
 * temporary file.
 */
#include "filewrite.h"

#include "platformfile.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace filewrite {

namespace fs = std::filesystem;

namespace {

// Where a write through path lands: the end of its chain of links, or an error when the
// chain loops.
fs::path followLinks(const fs::path& path, fs::file_status& status, std::error_code& error)
{
    constexpr int kMaxLinks = 40; // as the kernel's own limit
    fs::path target = path;
    status = fs::symlink_status(target, error);
    for (int links = 0; !error && fs::is_symlink(status); ++links) {
        // A chain of 40 links still resolves; a 41st gives the error, so a loop ends too.
        if (links == kMaxLinks) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            break;
        }
        const fs::path next = fs::read_symlink(target, error);
        // A relative link counts from the folder that holds it; an absolute one replaces the whole
        // path, as operator/ does.
        target = target.parent_path() / next;
        status = fs::symlink_status(target, error);
    }
    // A missing file is no error here (the status calls report it as one): it is made.
    if (error && status.type() == fs::file_type::not_found)
        error.clear();
    return target;
}

// Creates a file of a new name beside path for writing (see createNewFile).
std::FILE* createBeside(const fs::path& path, fs::path& temporary, std::error_code& error)
{
    constexpr int kAttempts = 100;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Needs 18 bytes: the dot, 16 hex digits and the closing null.
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
        temporary = path;
        temporary += suffix;
        if (std::FILE* file = createNewFile(temporary, error))
            return file;
        // Only a taken name is worth another try. After the last attempt error still holds
        // file_exists for the caller.
        if (error != std::errc::file_exists)
            return nullptr;
    }
    return nullptr;
}

std::error_code replaceRegularFile(const fs::path& target, const fs::file_status& status,
                                   std::string_view content)
{
    std::error_code error;
    fs::path temporary;
    std::FILE* out = createBeside(target, temporary, error);
    if (out == nullptr)
        return error;
    // Empty content may come without a buffer, and fwrite must not be given a null one.
    if (!content.empty() && std::fwrite(content.data(), 1, content.size(), out) != content.size())
        error = {errno, std::generic_category()};
    if (!error)
        error = syncFile(out);
    // Closed even after a failure, and before the rename. A failed close counts, but does not hide
    // an earlier error.
    if (std::fclose(out) != 0 && !error)
        error = {errno, std::generic_category()};
    // Set before the rename, so the target's name never shows the new content with other
    // permissions. A target that was missing has none to copy.
    if (!error && fs::exists(status))
        fs::permissions(temporary, status.permissions(), error);
    if (!error)
        fs::rename(temporary, target, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return error;
    }
    syncFolder(target.parent_path());
    return {};
}

} // namespace

std::error_code writeFile(const fs::path& path, std::string_view content)
{
    std::error_code error;
    fs::file_status status;
    const fs::path target = followLinks(path, status, error);
    if (error)
        return error;
    switch (status.type()) {
    case fs::file_type::not_found:
        return replaceRegularFile(target, status, content);
    case fs::file_type::regular: {
        constexpr fs::perms kWritable =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // The rename does not ask for write permission on the old file, so it is checked here:
        // 0444 & 0222 is 0 and refused, 0644 & 0222 leaves 0200 and passes.
        if ((status.permissions() & kWritable) == fs::perms::none)
            return std::make_error_code(std::errc::permission_denied);
        return replaceRegularFile(target, status, content);
    }
    case fs::file_type::directory:
        return std::make_error_code(std::errc::is_a_directory);
    case fs::file_type::fifo:
        error = writeInto(target, content);
        if (error == std::errc::no_such_device_or_address)
            return Error::fifoWithoutReader;
        return error;
    default:
        return writeInto(target, content);
    }
}

fs::path linkTarget(const fs::path& path, std::error_code& error)
{
    fs::file_status status;
    return followLinks(path, status, error);
}

std::error_code make_error_code(Error error)
{
    // Static because an error_code keeps only a pointer to its category, and categories compare by
    // address.
    static const struct : std::error_category
    {
        const char* name() const noexcept override { return "filewrite"; }
        std::string message(int) const override { return "nothing reads from this FIFO"; }
    } category;
    return {static_cast<int>(error), category};
}

} // namespace filewrite
