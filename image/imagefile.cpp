/*
 * Copies a file's bytes into the buffer and checks the sum of the data, still scrambled, against
 * the stored one. The buffer changes even when loading fails, so callers must go by the result's
 * valid flag.
 */
#include "imagefile.h"

#include <algorithm>
#include <cstdio>

namespace pageflash {

namespace {

// Upper-case hexadecimal, zero-padded to at least `digits`.
std::string hex(std::uint64_t value, int digits)
{
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

LoadResult LoadImage(ImageBuffer& buffer, std::span<const std::uint8_t> bytesRead, FileRead read,
                     bool serviceMode, std::optional<std::uint64_t> fileSize)
{
    const auto bytes = buffer.bytes();
    std::fill_n(bytes.begin(), kImageFileSize, std::uint8_t{0xFF});
    std::copy_n(bytesRead.begin(), std::min(bytesRead.size(), bytes.size()), bytes.begin());
    if (read == FileRead::Failed)
        return {};

    // Sums the file's own bytes only, so the 0xFF filling behind a short file does not count.
    const std::uint32_t computedSum =
        byteSum(bytesRead.first(std::min(bytesRead.size(), kImageDataSize)));
    const std::uint32_t storedSum = buffer.storedChecksum();
    // bytesRead may be just the file's start; a 15365-byte file fails on its size even with a
    // matching sum.
    const std::uint64_t size = std::max<std::uint64_t>(fileSize.value_or(0), bytesRead.size());
    const std::uint64_t lastIndex = size == 0 ? 0 : size - 1;

    LoadResult result;
    result.valid = size == kImageFileSize && computedSum == storedSum;
    result.status = serviceMode ? "Programm geladen bis $" + hex(lastIndex, 4) +
                                      " Prüfsumme: " + hex(computedSum, 6) + " " + hex(storedSum, 6)
                                : "Image geladen und korrekt!";
    return result;
}

} // namespace pageflash
