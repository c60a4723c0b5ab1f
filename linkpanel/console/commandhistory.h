#pragma once

#include <array>
#include <optional>
#include <string>

namespace linkpanel {

// The console's command history: 256 slots of which slot 0 is never written, a write index
// that runs 1-255 and wraps to 1, and a browse index for the Up and Down keys.
class CommandHistory
{
public:
    static constexpr int kSlotCount = 256;

    // Stores a command unless it equals the one just below the write index, then puts the
    // browse index on the write index.
    void enter(const std::string& text);

    // Up: one slot back, not below slot 1. Returns the text of the slot then browsed.
    const std::string& up();

    // Down: one slot forward while below the write index. Returns the text of the slot then
    // browsed, or nothing when the index did not move.
    std::optional<std::string> down();

    const std::string& slot(int index) const { return m_slots[static_cast<std::size_t>(index)]; }
    int writeIndex() const { return m_writeIndex; }
    int browseIndex() const { return m_browseIndex; }

private:
    std::array<std::string, kSlotCount> m_slots{};
    int m_writeIndex = 1;
    int m_browseIndex = 1;
};

} // namespace linkpanel
