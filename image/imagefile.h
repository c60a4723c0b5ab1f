#pragma once

#include "imagebuffer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace pageflash {

// How reading the image file ended.
enum class FileRead {
    Complete, // read to its end
    Failed,   // stopped by an error after the bytes handed over
};

// What loading an image file gave.
struct LoadResult
{
    // The file held exactly one image with a matching checksum: the only case in which the
    // buffer may be flashed. False for every other file and for a read that failed.
    bool valid = false;
    // The loader's status line text, set for every completed read, valid or not; empty when
    // the read failed, as no status text belongs to that case.
    std::string status;
};

// The most of an image file the loader needs: one byte past an image tells a longer file.
inline constexpr std::size_t kImageReadLimit = kImageFileSize + 1;

// Loads an image file into the buffer: its first kImageFileSize bytes become 0xFF, then the
// file's bytes from address 0 on (beyond the buffer they are dropped). `bytesRead` are the
// file's first bytes (kImageReadLimit are enough), or after a failed read those read before
// the error; `fileSize` is the whole file's size, by default the bytes read. In the service
// mode the status names the last index and both checksums, otherwise it is the plain success
// text.
LoadResult LoadImage(ImageBuffer& buffer, std::span<const std::uint8_t> bytesRead, FileRead read,
                     bool serviceMode, std::optional<std::uint64_t> fileSize = std::nullopt);

} // namespace pageflash
