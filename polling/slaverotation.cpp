#include "slaverotation.h"

#include <algorithm>

namespace polling {

SlaveRotation::SlaveRotation(std::vector<int> slaves)
    : m_slaves(std::move(slaves)), m_polled(m_slaves.size(), false),
      m_switched(m_slaves.size(), false)
{
}

std::size_t SlaveRotation::indexOf(int address) const
{
    return static_cast<std::size_t>(std::find(m_slaves.begin(), m_slaves.end(), address) -
                                    m_slaves.begin());
}

int SlaveRotation::next()
{
    if (std::all_of(m_polled.begin(), m_polled.end(), [](bool polled) { return polled; }))
        std::fill(m_polled.begin(), m_polled.end(), false);
    // The oldest switch whose slave still has its cycle in this round goes first; the others
    // wait for the next round, where they go first.
    auto chosen = std::find_if(m_switchOrder.begin(), m_switchOrder.end(),
                               [this](std::size_t index) { return !m_polled[index]; });
    std::size_t index = 0;
    if (chosen != m_switchOrder.end()) {
        index = *chosen;
    } else {
        index = static_cast<std::size_t>(std::find(m_polled.begin(), m_polled.end(), false) -
                                         m_polled.begin());
    }
    m_polled[index] = true;
    if (m_switched[index]) {
        m_switched[index] = false;
        m_switchOrder.erase(std::find(m_switchOrder.begin(), m_switchOrder.end(), index));
    }
    return m_slaves[index];
}

void SlaveRotation::outputsSwitched(int address)
{
    const std::size_t index = indexOf(address);
    if (index == m_slaves.size() || m_switched[index])
        return;
    m_switched[index] = true;
    m_switchOrder.push_back(index);
}

} // namespace polling
