/*
 * Feeds polling cycles to the metrics and checks what a scrape of the registry would then hold:
 * which samples exist, their values and how many there are. A test records one or more ModuleCycle
 * values under a master's name and a time in seconds, then reads back one exact label set or
 * counts the samples that share some labels. Registry and metrics are new for each test, but
 * within a test the counters build up, so the order of the record and remove calls decides the
 * expected numbers.
 */
#include "cyclemetrics.h"

#include <gtest/gtest.h>
#include <optional>

namespace gateway {
namespace {

using polling::ModuleCycle;
using Module = polling::PollingPanels::Module;
using prometheus::Labels;

// The value of the sample with exactly these labels, as a scrape would show it; none when
// the registry holds no such sample.
std::optional<double> sample(prometheus::Registry& registry, const std::string& name,
                             const Labels& labels)
{
    for (const prometheus::MetricFamily& family : registry.Collect()) {
        if (family.name != name)
            continue;
        for (const prometheus::ClientMetric& metric : family.metric) {
            Labels found;
            for (const auto& label : metric.label)
                found.emplace(label.name, label.value);
            // The whole label sets must be equal: kSlave3 alone does not find an analog sample,
            // which has a channel label too. What is not a counter is read as a gauge.
            if (found == labels)
                return family.type == prometheus::MetricType::Counter ? metric.counter.value
                                                                      : metric.gauge.value;
        }
    }
    // Kept apart from 0, so that a test can tell a sample that is gone from one that shows zero.
    return std::nullopt;
}

// The number of samples, in every family, whose labels include all of `labels`.
std::size_t samplesWith(prometheus::Registry& registry, const Labels& labels)
{
    std::size_t count = 0;
    for (const prometheus::MetricFamily& family : registry.Collect())
        for (const prometheus::ClientMetric& metric : family.metric) {
            std::size_t found = 0;
            for (const auto& label : metric.label)
                if (const auto wanted = labels.find(label.name);
                    wanted != labels.end() && wanted->second == label.value)
                    ++found;
            // A label name occurs once in a sample, so the count reaches labels.size() when each
            // wanted label matched. Empty labels would count every sample, as 0 == 0.
            count += found == labels.size() ? 1 : 0;
        }
    return count;
}

// The labels that the samples of fullSlaveCycle() recorded for M1 have in common; the address must
// stay the one set there.
const Labels kSlave3 = {{"master", "M1"}, {"module", "slave"}, {"address", "3"}};

// Works on a copy, so kSlave3 stays as it is. A name already among the labels keeps its old value,
// because emplace does not overwrite.
Labels with(Labels labels, const std::string& name, const std::string& value)
{
    labels.emplace(name, value);
    return labels;
}

// A slave cycle with its values set and the status left at its default, which the tests expect to
// be counted as ok. The false input and the raw 0 are values that were read, not missing ones, and
// must be exported as 0.
ModuleCycle fullSlaveCycle()
{
    ModuleCycle cycle;
    cycle.module = Module::Slave;
    cycle.address = 3;
    cycle.input[0] = true;
    cycle.input[1] = false;
    cycle.raw[0] = 512;
    cycle.raw[1] = 1023;
    cycle.raw[2] = 0;
    cycle.analogReference = 3300;
    cycle.temperature = "-7.5";
    cycle.rssiPercent = 87;
    cycle.power = 12;
    return cycle;
}

class CycleMetricsTest : public ::testing::Test
{
protected:
    // Must stay above metrics: members are initialised in the order of their declaration, and
    // metrics is built with this registry.
    prometheus::Registry registry;
    CycleMetrics metrics{registry, "1.2.3"};
};

TEST_F(CycleMetricsTest, aGoodCycleGivesEveryValueInBaseUnits)
{
    metrics.record("M1", fullSlaveCycle(), 1765000000.25);
    struct Case
    {
        const char* name;
        Labels labels;
        double value;
    };
    const Case cases[] = {
        {"ferrolink_module_up", kSlave3, 1},
        // 512 x 3300 / 1024 = 1650.0 mV; 1023 steps are 3296.8 mV as the state shows them.
        {"ferrolink_analog_volts", with(kSlave3, "channel", "1"), 1.65},
        {"ferrolink_analog_volts", with(kSlave3, "channel", "2"), 3.2968},
        {"ferrolink_analog_volts", with(kSlave3, "channel", "3"), 0},
        {"ferrolink_temperature_celsius", kSlave3, -7.5},
        {"ferrolink_rssi_ratio", kSlave3, 0.87},
        {"ferrolink_transmit_power_level", kSlave3, 12},
        {"ferrolink_input", with(kSlave3, "input", "1"), 1},
        {"ferrolink_input", with(kSlave3, "input", "2"), 0},
        {"ferrolink_cycles_total", with(kSlave3, "status", "ok"), 1},
        {"ferrolink_last_cycle_timestamp_seconds", kSlave3, 1765000000.25},
        {"ferrolink_build_info", {{"version", "1.2.3"}}, 1},
    };
    for (const Case& c : cases) {
        const auto value = sample(registry, c.name, c.labels);
        // Stops the test when the sample is missing, as the next line reads the optional's value.
        ASSERT_TRUE(value) << c.name;
        EXPECT_DOUBLE_EQ(*value, c.value) << c.name;
    }
}

TEST_F(CycleMetricsTest, valuesAFailedCycleDidNotGetLoseTheirSamplesInsteadOfShowingZero)
{
    // A good cycle first, so that the samples exist and their later absence shows that they were
    // removed.
    metrics.record("M1", fullSlaveCycle(), 100);
    ModuleCycle failed;
    failed.module = Module::Slave;
    failed.address = 3;
    failed.analogReference = 3300;
    failed.input[0] = false; // the Io answer came, the others did not
    failed.raw[0] = 256;
    failed.status = ModuleCycle::Status::Timeout;
    metrics.record("M1", failed, 101);

    // An empty optional is not equal to 0, so this also requires that the sample exists.
    EXPECT_EQ(sample(registry, "ferrolink_module_up", kSlave3), 0);
    EXPECT_EQ(sample(registry, "ferrolink_input", with(kSlave3, "input", "1")), 0);
    // 256 x 3300 / 1024 = 825.0 mV, thus 0.825 V: the failed cycle's own reading, not the 1.65 V
    // left from the cycle before.
    EXPECT_DOUBLE_EQ(*sample(registry, "ferrolink_analog_volts", with(kSlave3, "channel", "1")),
                     0.825);
    for (const auto& [name, labels] : {std::pair{"ferrolink_input", with(kSlave3, "input", "2")},
                                       {"ferrolink_analog_volts", with(kSlave3, "channel", "2")},
                                       {"ferrolink_analog_volts", with(kSlave3, "channel", "3")},
                                       {"ferrolink_temperature_celsius", kSlave3},
                                       {"ferrolink_rssi_ratio", kSlave3},
                                       {"ferrolink_transmit_power_level", kSlave3}})
        EXPECT_FALSE(sample(registry, name, labels)) << name;
    // The failed cycle adds to its own status and leaves the ok count at 1. The last cycle's time
    // moves on to 101 all the same.
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", "ok")), 1);
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", "timeout")), 1);
    EXPECT_EQ(sample(registry, "ferrolink_last_cycle_timestamp_seconds", kSlave3), 101);

    // Back with the next good cycle.
    metrics.record("M1", fullSlaveCycle(), 102);
    EXPECT_EQ(sample(registry, "ferrolink_rssi_ratio", kSlave3), 0.87);
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", "ok")), 2);
}

TEST_F(CycleMetricsTest, eachModuleOfEachMasterHasItsOwnSamples)
{
    // Module and address keep their defaults, which give the labels module master and address 0
    // expected below.
    ModuleCycle master;
    master.temperature = "21.0";
    metrics.record("M1", master, 1);
    metrics.record("M1", fullSlaveCycle(), 2);
    ModuleCycle otherMaster;
    otherMaster.temperature = "30.5";
    metrics.record("M2", otherMaster, 3);

    const Labels m1 = {{"master", "M1"}, {"module", "master"}, {"address", "0"}};
    const Labels m2 = {{"master", "M2"}, {"module", "master"}, {"address", "0"}};
    EXPECT_EQ(sample(registry, "ferrolink_temperature_celsius", m1), 21.0);
    EXPECT_EQ(sample(registry, "ferrolink_temperature_celsius", m2), 30.5);
    EXPECT_EQ(sample(registry, "ferrolink_temperature_celsius", kSlave3), -7.5);
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(m1, "status", "ok")), 1);
}

TEST_F(CycleMetricsTest, everyEndOfACycleIsCountedFromZeroSoThatTheFirstFailureShows)
{
    ModuleCycle timedOut = fullSlaveCycle();
    timedOut.status = ModuleCycle::Status::Timeout;
    metrics.record("M1", timedOut, 1);
    // A counter that first appears with 1 shows no increase to a query, so the other ends must
    // already be there with 0 after the first cycle.
    for (const auto& [status, count] :
         {std::pair{"ok", 0}, {"absent", 0}, {"timeout", 1}, {"unplugged", 0}}) {
        const auto value =
            sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", status));
        ASSERT_TRUE(value) << status;
        EXPECT_EQ(*value, count) << status;
    }
}

TEST_F(CycleMetricsTest, aRemovedModuleLeavesNoSampleAndStartsAgainFromZero)
{
    ModuleCycle master;
    master.temperature = "21.0";
    master.raw[0] = 100;
    master.input[0] = true;
    metrics.record("M1", master, 1);
    metrics.record("M1", fullSlaveCycle(), 2);
    metrics.record("M2", master, 3);
    const Labels m1 = {{"master", "M1"}};
    // Address 0 picks out the master module, while m1 alone also covers the slave's samples.
    const Labels m1Master = {{"master", "M1"}, {"address", "0"}};
    // up, 3 channels, temperature, rssi, power, 2 inputs, 4 cycle counts, last cycle.
    ASSERT_EQ(samplesWith(registry, kSlave3), 14u);
    // Kept for comparison: removing slave 3 must not change it, and M2, which recorded the same
    // cycle, must have as many.
    const std::size_t masterSamples = samplesWith(registry, m1Master);
    ASSERT_EQ(masterSamples, 9u); // up, channel 1, temperature, input 1, 4 counts, last cycle

    metrics.remove("M1", 3);
    EXPECT_EQ(samplesWith(registry, kSlave3), 0u);
    EXPECT_EQ(samplesWith(registry, m1Master), masterSamples);
    metrics.remove("M1", 3); // twice: nothing left to remove
    metrics.remove("M9", 0); // never recorded

    ModuleCycle absent = fullSlaveCycle();
    absent.status = ModuleCycle::Status::Absent;
    metrics.record("M1", absent, 4);
    // The ok count was 1 before the removal; 0 shows that the counter was dropped and not taken up
    // again.
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", "ok")), 0);
    EXPECT_EQ(sample(registry, "ferrolink_cycles_total", with(kSlave3, "status", "absent")), 1);

    metrics.removeMaster("M1");
    EXPECT_EQ(samplesWith(registry, m1), 0u);
    EXPECT_EQ(samplesWith(registry, {{"master", "M2"}}), masterSamples);
    // The build info has no master label, so removing a master leaves it in place.
    EXPECT_EQ(sample(registry, "ferrolink_build_info", {{"version", "1.2.3"}}), 1);
}

} // namespace
} // namespace gateway
