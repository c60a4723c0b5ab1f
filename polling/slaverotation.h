#pragma once

#include <cstddef>
#include <vector>

namespace polling {

// Which slave's cycle comes next when several are polled in turn with the master: every slave
// once per round, in the listed order. Switched outputs do not change the order (they are
// written within the running cycle), so however often they are switched every slave keeps its
// rate.
class SlaveRotation
{
public:
    // slaves: the addresses to poll, each once.
    explicit SlaveRotation(std::vector<int> slaves);

    bool empty() const { return m_slaves.empty(); }
    // The slave whose cycle starts now. Not to be called when empty.
    int next();

private:
    std::vector<int> m_slaves;
    std::size_t m_next = 0;
};

} // namespace polling
