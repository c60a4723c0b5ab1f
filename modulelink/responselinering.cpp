/*
 * Cuts report bytes into lines by collecting a segment and appending it to the slot at the write
 * index, which a CR then moves on. A line may span several reports, because text after the last CR
 * stays in the write slot for the next report to extend. Such leftover text also starts the
 * partial line countdown.
 */
#include "responselinering.h"

#include <algorithm>

namespace linkpanel {

namespace {
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kNul = 0x00;
} // namespace

void ResponseLineRing::appendReport(const std::uint8_t* data, std::size_t size)
{
    // The segment holds the characters since the last CR of this report. It never needs
    // more room than a slot: characters past that would be cut from the line anyway.
    std::array<char, kMaxLineLength> segment{};
    std::size_t segmentLength = 0;
    bool segmentEmpty = true;

    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == kCr) {
            appendToWriteSlot(segment.data(), segmentLength);
            m_writeIndex = next(m_writeIndex);
            // The slot may still hold text from an earlier lap of the ring, so its length is
            // cleared before anything is appended.
            m_slots[m_writeIndex].length = 0;
            segmentLength = 0;
            segmentEmpty = true;
            m_partialLineCountdown = 0;
            continue;
        }
        if (byte == kNul)
            break;
        if (byte == kLf)
            continue;
        if (segmentLength < segment.size())
            segment[segmentLength++] = static_cast<char>(byte);
        segmentEmpty = false;
    }
    appendToWriteSlot(segment.data(), segmentLength);
    m_partialLineCountdown = segmentEmpty ? 0 : kPartialLineTicks;
}

void ResponseLineRing::appendToWriteSlot(const char* segment, std::size_t length)
{
    Slot& slot = m_slots[m_writeIndex];
    // A slot holding 60 characters takes 4 of a 10-character segment and drops the other 6.
    const std::size_t room = kMaxLineLength - slot.length;
    const std::size_t kept = std::min(room, length);
    std::copy_n(segment, kept, slot.text.begin() + slot.length);
    slot.length = static_cast<std::uint8_t>(slot.length + kept);
}

void ResponseLineRing::reset()
{
    for (Slot& slot : m_slots)
        slot.length = 0;
    m_writeIndex = 0;
    m_readIndex = 0;
}

std::string_view ResponseLineRing::slotText(int index) const
{
    // Wraps an index past the end: 32 reads slot 0.
    const Slot& slot = m_slots[static_cast<std::size_t>(index) % kSlotCount];
    return {slot.text.data(), slot.length};
}

} // namespace linkpanel
