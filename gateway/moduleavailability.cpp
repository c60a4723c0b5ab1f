/*
 * Keeps a run of missed cycles for each module and reports only flips of its availability; an
 * address not given to the constructor is ignored, not added.
 */
#include "moduleavailability.h"

namespace gateway {

ModuleAvailability::ModuleAvailability(const std::vector<int>& addresses)
{
    for (const int address : addresses)
        m_modules[address];
}

std::optional<bool> ModuleAvailability::cycleEnded(int address, bool good)
{
    const auto found = m_modules.find(address);
    if (found == m_modules.end())
        return std::nullopt;
    Module& module = found->second;
    module.missed = good ? 0 : module.missed + 1;
    // With a limit of 3, an online module stays online through misses 1 and 2 and goes offline at
    // the third; an offline one needs a good cycle.
    const bool online = good || (module.online && module.missed < kMissedCycles);
    if (online == module.online)
        return std::nullopt;
    module.online = online;
    return online;
}

std::vector<int> ModuleAvailability::masterLost()
{
    std::vector<int> lost;
    for (auto& [address, module] : m_modules) {
        if (module.online)
            lost.push_back(address);
        module = Module{};
    }
    return lost;
}

bool ModuleAvailability::online(int address) const
{
    const auto found = m_modules.find(address);
    return found != m_modules.end() && found->second.online;
}

} // namespace gateway
