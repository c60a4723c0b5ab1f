#pragma once

#include "modulecycle.h"

#include <map>
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <set>
#include <string>

namespace gateway {

// The Prometheus metrics of every module a gateway polls, set from each finished module cycle
// in base units. A value the cycle did not get loses its sample instead of keeping an old one
// or showing 0: a scrape then shows the value as missing, which is what it is. A module's
// cycle counters all start at 0 when it is first recorded, so that rate() and increase() see
// its first failure.
class CycleMetrics
{
public:
    CycleMetrics(prometheus::Registry& registry, const std::string& version);

    // unixSeconds: when the cycle finished.
    void record(const std::string& master, const polling::ModuleCycle& cycle, double unixSeconds);
    // Drops every sample of one module (address 0: the master) until it is recorded again,
    // so that nothing stale is shown of a module no longer polled.
    void remove(const std::string& master, int address);
    // remove() for the master and every slave of it that was recorded.
    void removeMaster(const std::string& master);

private:
    prometheus::Family<prometheus::Gauge>& m_up;
    prometheus::Family<prometheus::Gauge>& m_analogVolts;
    prometheus::Family<prometheus::Gauge>& m_temperature;
    prometheus::Family<prometheus::Gauge>& m_rssi;
    prometheus::Family<prometheus::Gauge>& m_power;
    prometheus::Family<prometheus::Gauge>& m_input;
    prometheus::Family<prometheus::Counter>& m_cycles;
    prometheus::Family<prometheus::Gauge>& m_lastCycle;
    std::map<std::string, std::set<int>> m_recorded; // the addresses of each master
};

} // namespace gateway
