#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pageflash {

constexpr std::size_t kImageBufferSize = 65536;
constexpr std::size_t kPageSize = 512;
constexpr std::size_t kPageCount = 30;
constexpr std::size_t kImageDataSize = kPageSize * kPageCount;
// The image file: the data pages, then the checksum as four little-endian bytes.
constexpr std::size_t kImageFileSize = kImageDataSize + 4;

// The updater's one image buffer: byte k belongs to address k of the module's program
// memory; an image occupies its first kImageFileSize bytes, the data scrambled as stored.
class ImageBuffer
{
public:
    std::span<std::uint8_t, kImageBufferSize> bytes() { return m_bytes; }
    std::span<const std::uint8_t, kImageBufferSize> bytes() const { return m_bytes; }

    // Page n (below kPageCount) as stored, that is, scrambled.
    std::span<const std::uint8_t, kPageSize> page(std::size_t n) const
    {
        return std::span(m_bytes).subspan(n * kPageSize).first<kPageSize>();
    }
    // The bytes an image file holds: data and checksum.
    std::span<const std::uint8_t, kImageFileSize> imageFile() const
    {
        return std::span(m_bytes).first<kImageFileSize>();
    }

    std::uint32_t storedChecksum() const;
    void setStoredChecksum(std::uint32_t checksum);

private:
    std::array<std::uint8_t, kImageBufferSize> m_bytes{};
};

// The plain sum of the bytes, each counted 0..255, in a 32-bit accumulator.
std::uint32_t byteSum(std::span<const std::uint8_t> bytes);

} // namespace pageflash
