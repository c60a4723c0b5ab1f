#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace linkpanel {

// The module's answer text cut into lines: 32 fixed slots of at most 64 characters, the
// partial line countdown and the sequencer's reply wait counter.
class ResponseLineRing
{
public:
    static constexpr int kSlotCount = 32;
    static constexpr int kMaxLineLength = 64;
    static constexpr int kPartialLineTicks = 5;

    // Appends the text of one input report (the bytes after the report id): CR ends a line,
    // LF is dropped, NUL ends the report's text.
    void appendReport(const std::uint8_t* data, std::size_t size);

    // True while a finished line waits between the read and the write index.
    bool pending() const { return m_writeIndex != m_readIndex; }
    // The slot at the read index; valid until the ring changes.
    std::string_view peek() const { return slotText(m_readIndex); }
    // Moves the read index past the oldest waiting line; the slot keeps its text.
    void take() { m_readIndex = next(m_readIndex); }
    // Drops every waiting line; the line being assembled stays.
    void discardAll() { m_readIndex = m_writeIndex; }
    // Empties every slot and puts both indices to 0; the counters keep their values.
    void reset();
    // Empties the slot at the read index without moving an index.
    void clearReadSlot() { m_slots[m_readIndex].length = 0; }

    std::string_view slotText(int index) const;
    int writeIndex() const { return m_writeIndex; }
    int readIndex() const { return m_readIndex; }

    int partialLineCountdown() const { return m_partialLineCountdown; }
    void setPartialLineCountdown(int ticks) { m_partialLineCountdown = ticks; }

    int replyWaitCounter() const { return m_replyWaitCounter; }
    void setReplyWaitCounter(int ticks) { m_replyWaitCounter = ticks; }

private:
    struct Slot
    {
        std::uint8_t length = 0;
        std::array<char, kMaxLineLength> text{};
    };

    static int next(int index) { return (index + 1) % kSlotCount; }
    void appendToWriteSlot(const char* segment, std::size_t length);

    std::array<Slot, kSlotCount> m_slots{};
    int m_writeIndex = 0;
    int m_readIndex = 0;
    int m_partialLineCountdown = 0;
    int m_replyWaitCounter = 0;
};

} // namespace linkpanel
