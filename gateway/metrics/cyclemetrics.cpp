/*
 * Mirrors finished module cycles as Prometheus series. The constructor registers the metric
 * families, record updates the series of one module, and remove and removeMaster take series away
 * again. m_recorded holds the addresses seen for each master: it tells record when a module is new
 * and removeMaster which modules to drop.
 */
#include "cyclemetrics.h"

#include "answertext.h"

#include <charconv>
#include <optional>

namespace gateway {

namespace {

using polling::ModuleCycle;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;

// record and remove both loop up to these counts, so a series that is created is also found again
// for removal.
constexpr int kChannels = 3;
constexpr int kInputs = 2;
// Every way a cycle ends, each a series of ferrolink_cycles_total.
constexpr ModuleCycle::Status kStatuses[] = {ModuleCycle::Status::Ok, ModuleCycle::Status::Absent,
                                             ModuleCycle::Status::Timeout,
                                             ModuleCycle::Status::Unplugged};

// The labels that identify a module in every family. record and remove must build them alike,
// since a series is found only by its complete label set.
Labels moduleLabels(const std::string& master, int address)
{
    return {{"master", master},
            {"module", address == 0 ? "master" : "slave"},
            {"address", std::to_string(address)}};
}

// The labels are taken by value, so the caller's set stays as it was for the next series.
Labels with(Labels labels, const std::string& name, const std::string& value)
{
    labels.emplace(name, value);
    return labels;
}

// The registry owns the family and the caller only gets a reference, so the registry must outlive
// whoever keeps it.
Family<Gauge>& gauge(prometheus::Registry& registry, const char* name, const char* help)
{
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry);
}

// A decimal text with "." as its point, whatever the program's locale.
std::optional<double> decimal(const std::string& text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be a number: "23.5" gives 23.5, while "23.5C" or an empty text gives
    // nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

template <typename Metric> void drop(Family<Metric>& family, const Labels& labels)
{
    // Add returns the existing series for these labels but would create a missing one, hence the
    // test with Has before it.
    if (family.Has(labels))
        family.Remove(&family.Add(labels));
}

// Sets the sample of `labels` to `value`, or removes it when the cycle did not get the value.
void setOrRemove(Family<Gauge>& family, const Labels& labels, std::optional<double> value)
{
    if (value)
        family.Add(labels).Set(*value);
    else
        drop(family, labels);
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
    // Set once and never touched again: the information is in the version label, so no reference
    // is kept.
    gauge(registry, "ferrolink_build_info", "The gateway's version; the value is always 1.")
        .Add({{"version", version}})
        .Set(1);
}

void CycleMetrics::record(const std::string& master, const ModuleCycle& cycle, double unixSeconds)
{
    const bool slave = cycle.module == polling::PollingPanels::Module::Slave;
    // The master is always address 0 here, whatever the cycle carries, so that remove(master, 0)
    // finds its series.
    const int address = slave ? cycle.address : 0;
    const Labels module = moduleLabels(master, address);
    // On a module's first cycle the counters of all statuses are created at 0. A first timeout
    // then shows as a rise from 0 to 1 instead of a series that starts at 1. The same happens
    // again after remove, which forgets the address.
    if (m_recorded[master].insert(address).second)
        for (const ModuleCycle::Status status : kStatuses)
            m_cycles.Add(with(module, "status", polling::statusName(status)));

    m_up.Add(module).Set(cycle.status == ModuleCycle::Status::Ok ? 1 : 0);
    m_cycles.Add(with(module, "status", polling::statusName(cycle.status))).Increment();
    m_lastCycle.Add(module).Set(unixSeconds);

    for (int channel = 0; channel < kChannels; ++channel) {
        // Stays empty when the cycle has no raw value for the channel, which removes the sample
        // below instead of leaving an outdated voltage. Otherwise the tenths of a millivolt are
        // divided by 10000: 12345 becomes 1.2345 volts.
        std::optional<double> volts;
        // The same rounded millivolts the state message carries.
        if (const auto& raw = cycle.raw[channel])
            volts =
                static_cast<double>(polling::millivoltTenths(*raw, cycle.analogReference)) / 10000;
        // The arrays count from 0 but the labels from 1, and remove loops from 1 to match.
        setOrRemove(m_analogVolts, with(module, "channel", std::to_string(channel + 1)), volts);
    }
    for (int input = 0; input < kInputs; ++input) {
        const auto& value = cycle.input[input];
        setOrRemove(m_input, with(module, "input", std::to_string(input + 1)),
                    value ? std::optional<double>(*value ? 1 : 0) : std::nullopt);
    }
    // A temperature text that is not a plain number is treated like a missing one: its sample is
    // removed.
    setOrRemove(m_temperature, module,
                cycle.temperature ? decimal(*cycle.temperature) : std::nullopt);
    // Percent becomes a ratio, 55 giving 0.55; the 100.0 keeps the division in floating point.
    setOrRemove(m_rssi, module,
                cycle.rssiPercent ? std::optional<double>(*cycle.rssiPercent / 100.0)
                                  : std::nullopt);
    setOrRemove(m_power, module, cycle.power ? std::optional<double>(*cycle.power) : std::nullopt);
}

// Drops all series of one module; for a module without any it changes nothing. The counters go
// too, so they start from 0 if the module comes back.
void CycleMetrics::remove(const std::string& master, int address)
{
    const Labels module = moduleLabels(master, address);
    // These gauges carry the module's labels alone; the families with a channel, input or status
    // label need a loop each.
    for (Family<Gauge>* family : {&m_up, &m_temperature, &m_rssi, &m_power, &m_lastCycle})
        drop(*family, module);
    for (int channel = 1; channel <= kChannels; ++channel)
        drop(m_analogVolts, with(module, "channel", std::to_string(channel)));
    for (int input = 1; input <= kInputs; ++input)
        drop(m_input, with(module, "input", std::to_string(input)));
    for (const ModuleCycle::Status status : kStatuses)
        drop(m_cycles, with(module, "status", polling::statusName(status)));

    const auto found = m_recorded.find(master);
    // The order matters: the address is erased first, and the master's entry goes only when that
    // left its set empty.
    if (found != m_recorded.end() && found->second.erase(address) != 0 && found->second.empty())
        m_recorded.erase(found);
}

void CycleMetrics::removeMaster(const std::string& master)
{
    const auto found = m_recorded.find(master);
    if (found == m_recorded.end())
        return;
    // A copy, because remove erases from the original set and, with the last address, the map
    // entry that holds it; looping over the original would use invalid iterators.
    const std::set<int> addresses = found->second;
    for (const int address : addresses)
        remove(master, address);
}

} // namespace gateway
