#pragma once

#include "faketransferhost.h"

#include <cstdio>
#include <deque>
#include <span>
#include <string>

namespace pageflash {

inline const std::string kMarker = "\x81\x7E\x55\xAA";

// The page's stored bytes as the bootloader expects them on the wire: two upper-case
// hexadecimal digits each.
inline std::string hexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text;
}

// A bootloader that acknowledges every marker and accepts every page, with the given answer
// texts, delivered as one block or byte by byte; and the event queue between it, the port
// and the transfer.
class BootloaderDriver
{
public:
    enum class Delivery { OneBlock, ByteByByte };
    enum class Order { DataSentFirst, AnswersFirst };

    BootloaderDriver(PageTransfer& transfer, FakeTransferHost& host, Delivery delivery,
                     Order order = Order::DataSentFirst, std::string acknowledgement = "a",
                     std::string verdict = "O")
        : m_transfer(transfer), m_host(host), m_delivery(delivery), m_order(order),
          m_acknowledgement(std::move(acknowledgement)), m_verdict(std::move(verdict))
    {
    }

    // Runs the events until none is left.
    void run()
    {
        for (;;) {
            listen();
            if (m_order == Order::DataSentFirst ? m_host.deliverDataSent(m_transfer) || answer()
                                                : answer() || m_host.deliverDataSent(m_transfer))
                continue;
            return;
        }
    }

private:
    // Reads what went out since the last look and queues the answers to it.
    void listen()
    {
        for (; m_seen < m_host.sends.size(); ++m_seen) {
            const std::string& piece = m_host.sends[m_seen];
            if (piece == kMarker) {
                queue(m_acknowledgement);
                m_pageBytes = 0;
                continue;
            }
            m_pageBytes += piece.size();
            if (m_pageBytes == PageTransfer::kPageWireLength)
                queue(m_verdict);
        }
    }

    void queue(const std::string& answer)
    {
        if (m_delivery == Delivery::OneBlock) {
            m_blocks.push_back(answer);
            return;
        }
        for (char c : answer)
            m_blocks.emplace_back(1, c);
    }

    bool answer()
    {
        if (m_blocks.empty())
            return false;
        const std::string block = m_blocks.front();
        m_blocks.pop_front();
        m_transfer.onData(block);
        return true;
    }

    PageTransfer& m_transfer;
    FakeTransferHost& m_host;
    Delivery m_delivery;
    Order m_order;
    std::string m_acknowledgement;
    std::string m_verdict;
    std::size_t m_seen = 0;
    std::size_t m_pageBytes = 0;
    std::deque<std::string> m_blocks;
};

// Page 0 holds the bytes 0..255 twice, page 29 is erased, the others hold varied bytes that
// make every chunk of the transfer different from every other.
inline void fillTestImage(ImageBuffer& image)
{
    const auto bytes = image.bytes();
    std::uint32_t state = 1;
    for (std::size_t k = 0; k < kImageDataSize; ++k) {
        state = state * 1103515245u + 12345u;
        bytes[k] = static_cast<std::uint8_t>(state >> 16);
    }
    for (std::size_t j = 0; j < kPageSize; ++j) {
        bytes[j] = static_cast<std::uint8_t>(j);
        bytes[(kPageCount - 1) * kPageSize + j] = 0xFF;
    }
}

} // namespace pageflash
