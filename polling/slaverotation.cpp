/*
 * Cycles endlessly through a fixed list of addresses, wrapping from last to first.
 */
#include "slaverotation.h"

namespace polling {

SlaveRotation::SlaveRotation(std::vector<int> slaves) : m_slaves(std::move(slaves)) {}

int SlaveRotation::next()
{
    const int address = m_slaves[m_next];
    m_next = (m_next + 1) % m_slaves.size();
    return address;
}

} // namespace polling
