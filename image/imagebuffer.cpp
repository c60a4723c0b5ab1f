/*
 * Keeps the image checksum behind the data pages, lowest byte first whatever the host's byte
 * order.
 */
#include "imagebuffer.h"

#include <numeric>

namespace pageflash {

std::uint32_t ImageBuffer::storedChecksum() const
{
    std::uint32_t checksum = 0;
    for (std::size_t i = 0; i < 4; ++i)
        checksum |= std::uint32_t{m_bytes[kImageDataSize + i]} << (8 * i);
    return checksum;
}

void ImageBuffer::setStoredChecksum(std::uint32_t checksum)
{
    for (std::size_t i = 0; i < 4; ++i)
        m_bytes[kImageDataSize + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
}

std::uint32_t byteSum(std::span<const std::uint8_t> bytes)
{
    // The start value's type, not the bytes' own, sets the accumulator's width.
    return std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0});
}

} // namespace pageflash
