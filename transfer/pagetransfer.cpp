/*
 * Sends the image page by page as hex text, driven by two events. start() prepares page 0 and
 * sends the frame marker; an 'a' in onData() releases the first chunk, and each later onDataSent()
 * releases the next until m_chunkCounter reaches 0. An 'o' then moves on to the next page or ends
 * the transfer. m_awaitingAcknowledgement keeps the marker's own data-sent event from starting the
 * chunks early.
 */
#include "pagetransfer.h"

#include "scramble.h"

#include <algorithm>
#include <string>

namespace pageflash {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

const std::string kChecksumError{kChecksumErrorText};
const std::string kNibbleError{kNibbleErrorText};
const std::string kPageCodingError{kPageCodingErrorText};
const std::string kUnassignedError{kUnassignedErrorText};
constexpr const char* kCompleted = "Software erfolgeich übertragen. Bitte Modul neu starten!";

// The chunks must cover the hex text exactly, 8 * 128 = 1024 characters, or SendNextChunk() would
// drop digits or read past the array.
static_assert(PageTransfer::kChunkCount * PageTransfer::kChunkTextLength == 2 * kPageSize);

} // namespace

PageTransfer::PageTransfer(const ImageBuffer& image, TransferHost& host)
    : m_image(image), m_host(host)
{
    m_pageHexText.fill('0');
}

void PageTransfer::start()
{
    m_host.setStatusText("");
    m_pageCounter = 0;
    m_pageReady = false;
    PreparePage(0);
    setFlashing(true);
    SendPageMarker();
}

void PageTransfer::onDataSent()
{
    if (!m_flashing || !m_pageReady || m_awaitingAcknowledgement)
        return;
    // After the eighth chunk the counter is 0, so its data-sent event ends the sending and the
    // page waits for its verdict.
    if (m_chunkCounter != 0)
        SendNextChunk();
    else
        m_pageReady = false;
}

void PageTransfer::onData(std::string_view block)
{
    if (!m_flashing || block.empty())
        return;
    switch (block.back()) {
    case 'a': // the page frame marker is acknowledged
        if (m_chunkCounter != 0)
            SendNextChunk();
        m_awaitingAcknowledgement = false;
        break;
    case 'O':
    case 'o': // the page is accepted
        // acceptPage() sends the next marker and sets the flag again, so a repeated 'o' cannot
        // skip a page.
        if (!m_awaitingAcknowledgement)
            acceptPage();
        break;
    // The failure verdicts change just the status text: flashing stays set and the page is not
    // resent.
    case 'c':
        m_host.setStatusText(kChecksumError);
        break;
    case 'n':
        m_host.setStatusText(kNibbleError);
        break;
    case 'p':
        m_host.setStatusText(kPageCodingError);
        break;
    case 'r':
        m_host.setStatusText(kUnassignedError);
        break;
    default:
        break;
    }
}

void PageTransfer::abandon()
{
    setFlashing(false);
}

void PageTransfer::PreparePage(int page)
{
    m_pageNumberByte = static_cast<char>(page & 0x1F);
    std::uint32_t sum = 0;
    const auto bytes = m_image.page(static_cast<std::size_t>(page));
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        // The sum runs over descrambled bytes, while the hex text carries them as stored in the
        // image.
        sum += descramble(bytes[j]);
        m_pageHexText[2 * j] = kHexDigits[bytes[j] >> 4];
        m_pageHexText[2 * j + 1] = kHexDigits[bytes[j] & 0x0F];
    }
    m_pageSum = sum;
    m_chunkCounter = kChunkCount;
    m_pageReady = true;
}

void PageTransfer::SendPageMarker()
{
    m_awaitingAcknowledgement = true;
    m_host.send(kPageFrameMarker);
}

void PageTransfer::SendNextChunk()
{
    const auto k = static_cast<std::size_t>(kChunkCount - m_chunkCounter);
    std::size_t length = 0;
    if (k == 0) {
        m_chunk[length++] = m_pageNumberByte;
        if (m_host.serviceMode()) {
            // Page 3 gives 3 * 512 = 1536, shown as "$0600".
            const unsigned address = static_cast<unsigned>(m_pageCounter) * kPageSize;
            std::string text = "$";
            for (int shift = 12; shift >= 0; shift -= 4)
                text += kHexDigits[(address >> shift) & 0x0F];
            m_host.setDiagnosticText(text);
        }
    }
    const auto text = std::span(m_pageHexText).subspan(k * kChunkTextLength, kChunkTextLength);
    std::copy(text.begin(), text.end(), m_chunk.begin() + static_cast<std::ptrdiff_t>(length));
    length += kChunkTextLength;
    if (k == kChunkCount - 1u) {
        // The sum's low 24 bits go out lowest byte first, each byte scrambled before it becomes
        // two digits.
        for (int i = 0; i < 3; ++i) {
            const std::uint8_t s = scramble(static_cast<std::uint8_t>(m_pageSum >> (8 * i)));
            m_chunk[length++] = kHexDigits[s >> 4];
            m_chunk[length++] = kHexDigits[s & 0x0F];
        }
        m_chunk[length++] = m_pageNumberByte;
    }
    --m_chunkCounter;
    m_host.send(std::string_view(m_chunk.data(), length));
}

void PageTransfer::acceptPage()
{
    m_host.setProgress(m_pageCounter);
    ++m_pageCounter;
    if (m_pageCounter < static_cast<int>(kPageCount)) {
        PreparePage(m_pageCounter);
        SendPageMarker();
        return;
    }
    // The flag is cleared first because transferCompleted() promises the host that flashing is
    // already over.
    setFlashing(false);
    m_host.transferCompleted(kCompleted);
}

void PageTransfer::setFlashing(bool flashing)
{
    // The host hears of real changes only, so abandon() on an idle transfer is silent.
    if (m_flashing == flashing)
        return;
    m_flashing = flashing;
    m_host.flashingChanged(flashing);
}

} // namespace pageflash
