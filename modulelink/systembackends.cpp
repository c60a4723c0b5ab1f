#include "systembackends.h"

#include "hidapibackend.h"

#ifndef _WIN32
#include "simulatorbackend.h"
#endif

namespace linkpanel {

std::vector<std::unique_ptr<HidBackend>> systemBackends()
{
    std::vector<std::unique_ptr<HidBackend>> backends;
    backends.push_back(std::make_unique<HidapiBackend>());
#ifndef _WIN32
    backends.push_back(std::make_unique<SimulatorBackend>());
#endif
    return backends;
}

} // namespace linkpanel
