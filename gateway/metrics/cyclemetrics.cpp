#include "cyclemetrics.h"

#include "answertext.h"

#include <charconv>
#include <optional>

namespace gateway {

namespace {

using linkpanel::ModuleCycle;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;

Family<Gauge>& gauge(prometheus::Registry& registry, const char* name, const char* help)
{
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

// A decimal text with "." as its point, whatever the program's locale.
std::optional<double> decimal(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Sets the sample of `labels` to `value`, or removes it when the cycle did not get the value.
void setOrRemove(Family<Gauge>& family, const Labels& labels, std::optional<double> value)
{
    if (value)
        family.Add(labels).Set(*value);
    else if (family.Has(labels))
        family.Remove(&family.Add(labels));
}

} // namespace

CycleMetrics::CycleMetrics(prometheus::Registry& registry, const std::string& version)
    : m_up(gauge(registry, "ferrolink_module_up",
                 "1 if the module's last cycle ran to its end, 0 if it failed.")),
      m_analogVolts(gauge(registry, "ferrolink_analog_volts",
                          "The module's analog channel in volts, as of its last cycle.")),
      m_temperature(gauge(registry, "ferrolink_temperature_celsius",
                          "The module's chip temperature in degrees Celsius.")),
      m_rssi(gauge(registry, "ferrolink_rssi_ratio",
                   "The module's received signal strength from 0 to 1.")),
      m_power(gauge(registry, "ferrolink_transmit_power_level",
                    "The module's transmit power level from 0 to 15.")),
      m_input(gauge(registry, "ferrolink_input", "The module's digital input, 0 or 1.")),
      m_cycles(prometheus::BuildCounter()
                   .Name("ferrolink_cycles_total")
                   .Help("Module cycles finished, by how they ended.")
                   .Register(registry)),
      m_lastCycle(gauge(registry, "ferrolink_last_cycle_timestamp_seconds",
                        "When the module's last cycle finished, in seconds since the epoch."))
{
    gauge(registry, "ferrolink_build_info", "The gateway's version; the value is always 1.")
        .Add({{"version", version}})
        .Set(1);
}

void CycleMetrics::record(const std::string& master, const ModuleCycle& cycle, double unixSeconds)
{
    const bool slave = cycle.module == linkpanel::PollingPanels::Module::Slave;
    const Labels module = {{"master", master},
                           {"module", slave ? "slave" : "master"},
                           {"address", std::to_string(slave ? cycle.address : 0)}};
    const auto with = [&module](const char* name, int number) {
        Labels labels = module;
        labels.emplace(name, std::to_string(number));
        return labels;
    };

    m_up.Add(module).Set(cycle.status == ModuleCycle::Status::Ok ? 1 : 0);
    Labels status = module;
    status.emplace("status", linkpanel::statusName(cycle.status));
    m_cycles.Add(status).Increment();
    m_lastCycle.Add(module).Set(unixSeconds);

    for (int channel = 0; channel < 3; ++channel) {
        std::optional<double> volts;
        // The same rounded millivolts the state message carries.
        if (const auto& raw = cycle.raw[channel])
            if (const auto millivolts =
                    decimal(linkpanel::millivoltText(*raw, cycle.analogReference, ".")))
                volts = *millivolts / 1000;
        setOrRemove(m_analogVolts, with("channel", channel + 1), volts);
    }
    for (int input = 0; input < 2; ++input) {
        const auto& value = cycle.input[input];
        setOrRemove(m_input, with("input", input + 1),
                    value ? std::optional<double>(*value ? 1 : 0) : std::nullopt);
    }
    setOrRemove(m_temperature, module,
                cycle.temperature ? decimal(*cycle.temperature) : std::nullopt);
    setOrRemove(m_rssi, module,
                cycle.rssiPercent ? std::optional<double>(*cycle.rssiPercent / 100.0)
                                  : std::nullopt);
    setOrRemove(m_power, module, cycle.power ? std::optional<double>(*cycle.power) : std::nullopt);
}

} // namespace gateway
