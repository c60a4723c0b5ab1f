#pragma once

#include <cstddef>
#include <vector>

namespace polling {

// Which slave's cycle comes next when several are polled in turn with the master: every slave
// once per round, in the listed order, except that a slave whose outputs were switched since
// its last cycle moves to the front of what is left of the round. A switched output thus goes
// out in that slave's next cycle, usually the next slave cycle, and however often outputs are
// switched no slave gets more than its one cycle per round: the others keep their rate.
class SlaveRotation
{
public:
    // slaves: the addresses to poll, each once.
    explicit SlaveRotation(std::vector<int> slaves);

    bool empty() const { return m_slaves.empty(); }
    // The slave whose cycle starts now; a new round starts when every slave had its cycle.
    // Not to be called when empty.
    int next();
    // The outputs of address were switched: its next cycle carries them. Commands for the same
    // slave before that cycle count once.
    void outputsSwitched(int address);

private:
    std::size_t indexOf(int address) const;

    std::vector<int> m_slaves;
    std::vector<bool> m_polled;             // had its cycle in this round
    std::vector<bool> m_switched;           // outputs switched since its last cycle
    std::vector<std::size_t> m_switchOrder; // indexes of switched slaves, oldest first
};

} // namespace polling
