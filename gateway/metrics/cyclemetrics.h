#pragma once

#include "modulecycle.h"

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <string>

namespace gateway {

// The Prometheus metrics of every module a gateway polls, set from each finished module cycle
// in base units. A value the cycle did not get loses its sample instead of keeping an old one
// or showing 0: a scrape then shows the value as missing, which is what it is.
class CycleMetrics
{
public:
    CycleMetrics(prometheus::Registry& registry, const std::string& version);

    // unixSeconds: when the cycle finished.
    void record(const std::string& master, const linkpanel::ModuleCycle& cycle, double unixSeconds);

private:
    prometheus::Family<prometheus::Gauge>& m_up;
    prometheus::Family<prometheus::Gauge>& m_analogVolts;
    prometheus::Family<prometheus::Gauge>& m_temperature;
    prometheus::Family<prometheus::Gauge>& m_rssi;
    prometheus::Family<prometheus::Gauge>& m_power;
    prometheus::Family<prometheus::Gauge>& m_input;
    prometheus::Family<prometheus::Counter>& m_cycles;
    prometheus::Family<prometheus::Gauge>& m_lastCycle;
};

} // namespace gateway
