// The bootloader's answers to the page transfer, with the port's data-sent events interleaved
// as the input says. The input is a script: a byte below 0xC0 is the length of the answer
// block that follows; 0xC0-0xCF: pending data-sent events delivered one by one (low four bits
// + 1); 0xD0: all pending events delivered as one; 0xD1: the flash button (when no transfer
// runs); 0xD2: the transfer is abandoned; 0xD3-0xFF: service mode on or off.
//
// Whatever the answers, every piece sent must be the page frame marker or the next chunk of
// the page being sent, exactly as a well-behaved bootloader would receive it.

#include "fuzzcheck.h"
#include "fuzzinput.h"
#include "imagebuffer.h"
#include "pagetransfer.h"
#include "transferhost.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pageflash::kPageCount;
using pageflash::PageTransfer;

using PageChunks = std::array<std::string, PageTransfer::kChunkCount>;

class Host : public pageflash::TransferHost
{
public:
    bool service = false;
    bool flashing = false;
    int pendingDataSent = 0;
    int lastProgress = -1;
    std::vector<std::string> sends;

    void send(std::string_view bytes) override
    {
        sends.emplace_back(bytes);
        ++pendingDataSent;
    }
    void setStatusText(const std::string&) override {}
    void setProgress(int page) override
    {
        fuzz::require(page == lastProgress + 1, "the gauge steps one page at a time");
        lastProgress = page;
    }
    bool serviceMode() const override { return service; }
    void setDiagnosticText(const std::string&) override
    {
        fuzz::require(service, "diagnostics only in the service mode");
    }
    void flashingChanged(bool on) override
    {
        fuzz::require(on != flashing, "the flashing flag changes when it is reported");
        flashing = on;
    }
    void transferCompleted(const std::string&) override
    {
        fuzz::require(!flashing && lastProgress == static_cast<int>(kPageCount) - 1,
                      "completed after the last page, with the flag already clear");
    }
};

// The test image: every page different, every chunk of it different.
const pageflash::ImageBuffer& image()
{
    static const auto buffer = [] {
        auto made = std::make_unique<pageflash::ImageBuffer>();
        std::uint32_t state = 1;
        for (std::uint8_t& byte : made->bytes()) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 16);
        }
        return made;
    }();
    return *buffer;
}

// The chunks of every page as a bootloader that acknowledges each marker at once and accepts
// each page receives them.
const std::vector<PageChunks>& referenceChunks()
{
    static const std::vector<PageChunks> chunks = [] {
        Host host;
        PageTransfer transfer(image(), host);
        transfer.start();
        for (std::size_t page = 0; page < kPageCount; ++page) {
            transfer.onData("a");
            for (int chunk = 1; chunk < PageTransfer::kChunkCount; ++chunk)
                transfer.onDataSent();
            transfer.onData("O");
        }
        // Each page went out as its marker and then its chunks.
        constexpr std::size_t kPiecesPerPage = PageTransfer::kChunkCount + 1;
        std::vector<PageChunks> pages(kPageCount);
        for (std::size_t page = 0; page < kPageCount; ++page)
            for (std::size_t chunk = 0; chunk < pages[page].size(); ++chunk)
                pages[page][chunk] = host.sends.at(page * kPiecesPerPage + 1 + chunk);
        return pages;
    }();
    return chunks;
}

// Follows the pieces sent: after a marker for page p, its chunks in order.
class WireCheck
{
public:
    void check(const std::string& piece, int pageCounter)
    {
        if (piece == PageTransfer::kPageFrameMarker) {
            m_page = pageCounter;
            m_nextChunk = 0;
            return;
        }
        fuzz::require(m_page >= 0 && m_page < static_cast<int>(kPageCount) &&
                          m_nextChunk < PageTransfer::kChunkCount,
                      "chunks only after a marker, at most eight");
        const PageChunks& expected = referenceChunks()[static_cast<std::size_t>(m_page)];
        fuzz::require(piece == expected[static_cast<std::size_t>(m_nextChunk)],
                      "each chunk the next one of its page");
        ++m_nextChunk;
    }

private:
    int m_page = -1;
    int m_nextChunk = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    Host host;
    PageTransfer transfer(image(), host);
    WireCheck wire;
    std::size_t checked = 0;
    // Each call sends at most one piece, so the page counter after it is the one it was
    // sent for.
    const auto checkAfterCall = [&] {
        fuzz::require(host.sends.size() <= checked + 1, "at most one piece per event");
        if (checked < host.sends.size())
            wire.check(host.sends[checked++], transfer.pageCounter());
        fuzz::require(host.flashing == transfer.flashing(), "the window knows the flag");
        fuzz::require(transfer.pageCounter() >= 0 &&
                          transfer.pageCounter() <= static_cast<int>(kPageCount),
                      "page counter within the image");
    };

    while (!input.empty()) {
        const std::uint8_t op = input.byte();
        if (op < fuzz::FuzzInput::kFirstOperation) {
            transfer.onData(input.text(op));
        } else if (op < 0xD0) {
            for (int i = 0; i <= (op & 0x0F) && host.pendingDataSent > 0; ++i) {
                --host.pendingDataSent;
                transfer.onDataSent();
                checkAfterCall();
            }
        } else if (op == 0xD0) {
            if (host.pendingDataSent > 0) {
                host.pendingDataSent = 0;
                transfer.onDataSent();
            }
        } else if (op == 0xD1) {
            if (!transfer.flashing()) {
                host.lastProgress = -1;
                transfer.start();
            }
        } else if (op == 0xD2) {
            transfer.abandon();
        } else {
            host.service = !host.service;
        }
        checkAfterCall();
    }
    return 0;
}
