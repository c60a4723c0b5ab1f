// Image file bytes into the image loader: the whole input is the file. It is loaded as a
// completed read in both modes and as a failed read; each time the buffer must hold the file
// over 0xFF up to the image's end and its old bytes beyond, and only an image of the right
// size and checksum may be flashed.

#include "fuzzcheck.h"
#include "imagebuffer.h"
#include "imagefile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using pageflash::FileRead;
using pageflash::ImageBuffer;
using pageflash::kImageDataSize;
using pageflash::kImageFileSize;
using pageflash::LoadResult;

constexpr std::uint8_t kOldByte = 0x5A;

bool validImage(std::span<const std::uint8_t> file)
{
    if (file.size() != kImageFileSize)
        return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kImageDataSize; ++i)
        sum += file[i];
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < 4; ++i)
        stored |= static_cast<std::uint32_t>(file[kImageDataSize + i]) << (8 * i);
    return sum == stored;
}

// The buffer a load must leave: the file from address 0, 0xFF up to the image's end, the old
// bytes beyond.
std::vector<std::uint8_t> expectedBuffer(std::span<const std::uint8_t> file)
{
    std::vector<std::uint8_t> expected(pageflash::kImageBufferSize, kOldByte);
    std::fill_n(expected.begin(), kImageFileSize, std::uint8_t{0xFF});
    std::copy_n(file.begin(), std::min(file.size(), expected.size()), expected.begin());
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> file(data, size);
    const bool valid = validImage(file);
    const std::vector<std::uint8_t> expected = expectedBuffer(file);
    auto buffer = std::make_unique<ImageBuffer>();
    const auto loaded = [&] {
        return std::memcmp(buffer->bytes().data(), expected.data(), expected.size()) == 0;
    };

    for (const bool serviceMode : {false, true}) {
        std::fill(buffer->bytes().begin(), buffer->bytes().end(), kOldByte);
        const LoadResult result =
            pageflash::LoadImage(*buffer, file, FileRead::Complete, serviceMode);
        fuzz::require(loaded(), "the file over 0xFF up to the image's end, old bytes beyond");
        fuzz::require(result.valid == valid, "valid exactly for the right size and checksum");
        if (serviceMode)
            fuzz::require(result.status.starts_with("Programm geladen bis $"),
                          "service status names the last index");
        else
            fuzz::require(result.status == "Image geladen und korrekt!", "plain status text");
    }

    std::fill(buffer->bytes().begin(), buffer->bytes().end(), kOldByte);
    const LoadResult failed = pageflash::LoadImage(*buffer, file, FileRead::Failed, false);
    fuzz::require(loaded(), "a failed read also leaves the bytes read");
    fuzz::require(!failed.valid && failed.status.empty(), "a failed read is never flashable");
    return 0;
}
