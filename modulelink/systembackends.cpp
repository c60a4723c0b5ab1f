#include "systembackends.h"

#include "hidapibackend.h"
#include "modulebinding.h"

#ifndef _WIN32
#include "simprotocol.h"
#include "simulatorbackend.h"
#endif

namespace linkpanel {

std::vector<std::unique_ptr<HidBackend>> systemBackends()
{
    std::vector<std::unique_ptr<HidBackend>> backends;
#ifdef _WIN32
    // Windows asks the device itself for some of what it lists: only the modules are asked.
    backends.push_back(
        std::make_unique<HidapiBackend>([](std::uint16_t vendor, std::uint16_t product) {
            return vendor == kModuleVendorId && product == kModuleProductId;
        }));
#else
    backends.push_back(std::make_unique<HidapiBackend>());
#endif
#ifndef _WIN32
    // Every master module a simulator can offer, each at a socket of its own.
    const std::string first = SimulatorBackend::defaultSocketPath().toStdString();
    for (int number = 1; number <= sim::protocol::kMaxMasters; ++number)
        backends.push_back(std::make_unique<SimulatorBackend>(
            QString::fromStdString(sim::protocol::masterSocketPath(first, number))));
#endif
    return backends;
}

} // namespace linkpanel
