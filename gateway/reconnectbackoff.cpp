/*
 * Returns the stored delay, then doubles it: 1000, 2000, up to 32000, then 60000.
 */
#include "reconnectbackoff.h"

#include <algorithm>

namespace gateway {

int ReconnectBackoff::nextDelayMs()
{
    const int delay = m_delayMs;
    m_delayMs = std::min(m_delayMs * 2, kLongestDelayMs);
    return delay;
}

} // namespace gateway
