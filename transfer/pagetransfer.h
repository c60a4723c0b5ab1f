#pragma once

#include "imagebuffer.h"
#include "transferhost.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pageflash {

// The bootloader's verdicts on a page that failed, as the window shows them.
inline constexpr std::string_view kChecksumErrorText = "Fehler in Checksumme!";
inline constexpr std::string_view kNibbleErrorText = "Nibble - Fehler, Bereichsüberschreitung!";
inline constexpr std::string_view kPageCodingErrorText = "Fehler in Page-Kodierung!";
inline constexpr std::string_view kUnassignedErrorText = "Fehler nicht belegt!";

// Sends the image buffer's 30 pages to the module's bootloader: per page the frame marker,
// the bootloader's 'a', eight chunks paced by data-sent events, the bootloader's verdict.
// Driven by start(), onDataSent() and onData(); it has no time-out of its own.
class PageTransfer
{
public:
    static constexpr std::string_view kPageFrameMarker = "\x81\x7E\x55\xAA";
    static constexpr int kChunkCount = 8;
    static constexpr std::size_t kChunkTextLength = 128;
    // Page number byte, 512 bytes as hex text, six checksum digits, page number byte.
    static constexpr std::size_t kPageWireLength = 1 + 2 * kPageSize + 6 + 1;

    // Each page is read from the image when it is prepared, so the image must not change
    // while flashing() holds.
    PageTransfer(const ImageBuffer& image, TransferHost& host);

    // Starts with page 0: clears the status line, sets the flashing flag, sends the marker.
    // The caller disables the flash button.
    void start();
    // The port has written everything queued: sends the next chunk of the page, if any.
    void onDataSent();
    // A block received from the module; only its last byte counts.
    void onData(std::string_view block);
    // Clears the flashing flag, as disconnecting or a new discovery does; the rest of the
    // state stays until the next start.
    void abandon();

    bool flashing() const { return m_flashing; }
    int pageCounter() const { return m_pageCounter; }

private:
    void PreparePage(int page);
    void SendPageMarker();
    void SendNextChunk();
    void acceptPage();
    void setFlashing(bool flashing);

    const ImageBuffer& m_image;
    TransferHost& m_host;

    bool m_flashing = false;
    bool m_awaitingAcknowledgement = false;
    int m_pageCounter = 0;
    char m_pageNumberByte = 0;
    std::array<char, 2 * kPageSize> m_pageHexText;
    std::uint32_t m_pageSum = 0;
    int m_chunkCounter = 0;
    bool m_pageReady = false;
    // Room for the longest chunk, the last: text, six checksum digits, page number byte.
    std::array<char, kChunkTextLength + 6 + 1> m_chunk{};
};

} // namespace pageflash
