#pragma once

#include <map>
#include <optional>
#include <vector>

namespace gateway {

// Whether each module of one master is available, as its status topic tells Home Assistant:
// online from a cycle that ran to its end; offline after kMissedCycles cycles in a row that
// did not (no answer, a failure answer), and at once, for every module, while the master
// module is gone or used by another program.
class ModuleAvailability
{
public:
    static constexpr int kMissedCycles = 3;

    // addresses: the master (0) and the polled slaves; all start offline.
    explicit ModuleAvailability(const std::vector<int>& addresses);

    // A cycle of the module at address ended, good or not: its availability when that changed.
    std::optional<bool> cycleEnded(int address, bool good);
    // The master module went away: the modules that were online and are offline now.
    std::vector<int> masterLost();

    bool online(int address) const;

private:
    struct Module
    {
        bool online = false;
        int missed = 0; // cycles in a row that did not run to their end
    };

    std::map<int, Module> m_modules;
};

} // namespace gateway
