#include "commandhistory.h"

namespace linkpanel {

void CommandHistory::enter(const std::string& text)
{
    // After a wrap the slot below the write index is slot 0, which is always empty, so the
    // first command of a new round is stored even when it repeats the last one.
    if (text != slot(m_writeIndex - 1)) {
        m_slots[static_cast<std::size_t>(m_writeIndex)] = text;
        m_writeIndex = m_writeIndex == kSlotCount - 1 ? 1 : m_writeIndex + 1;
    }
    m_browseIndex = m_writeIndex;
}

const std::string& CommandHistory::up()
{
    if (m_browseIndex > 1)
        --m_browseIndex;
    return slot(m_browseIndex);
}

std::optional<std::string> CommandHistory::down()
{
    if (m_browseIndex >= m_writeIndex)
        return std::nullopt;
    ++m_browseIndex;
    return slot(m_browseIndex);
}

} // namespace linkpanel
