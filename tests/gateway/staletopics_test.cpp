/*
 * Tests topicsToEmpty, which picks from the topics read back from the broker those that an earlier
 * run left behind and the present one no longer uses. The fixture builds what a run with slaves 3
 * and 7 leaves; the tests then pass other slaves or other discovery configs and compare the result
 * as an ordered list.
 */
#include "discoveryconfig.h"
#include "staletopics.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

std::vector<std::string> topicsOf(const std::vector<OutgoingMessage>& messages)
{
    std::vector<std::string> topics;
    for (const OutgoingMessage& m : messages)
        topics.push_back(m.topic);
    return topics;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What an earlier run that polled slaves 3 and 7 with discovery left on the broker.
class StaleTopics : public ::testing::Test
{
protected:
    // The two members below are initialised from layout, so it has to stay declared before them.
    const TopicLayout layout{"ferrolink", "M1"};
    const std::vector<OutgoingMessage> earlierConfigs =
        discoveryConfigs(layout, "homeassistant", {3, 7}, "1.0");
    // The order is configs, master, slave 3, slave 7. The result keeps the order of the topics
    // read back, so the expected lists below are put together in the same order.
    const std::vector<std::string> readBack =
        joined(joined(joined(topicsOf(earlierConfigs), layout.retainedTopics(0)),
                      layout.retainedTopics(3)),
               layout.retainedTopics(7));
};

TEST_F(StaleTopics, theSameSlavesAndDiscoveryLeaveNothingToEmpty)
{
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", readBack, earlierConfigs, {3, 7}),
              std::vector<std::string>());
}

TEST_F(StaleTopics, aSlaveNoLongerPolledLosesItsConfigsAndRetainedTopics)
{
    const auto configs = discoveryConfigs(layout, "homeassistant", {3}, "1.0");
    std::vector<std::string> expected;
    for (const std::string& topic : topicsOf(earlierConfigs))
        if (topic.find("/slave7_") != std::string::npos)
            expected.push_back(topic);
    // Makes sure that the search above found slave 7's configs at all; with an empty list the
    // comparison below would prove less.
    ASSERT_EQ(expected.size(), 12u);
    expected = joined(expected, layout.retainedTopics(7));
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", readBack, configs, {3}), expected);
}

TEST_F(StaleTopics, withoutDiscoveryEveryConfigGoesButTheModulesTopicsOfPolledSlavesStay)
{
    // An empty config list stands for discovery switched off: no config is in use, so each one
    // read back is stale.
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", readBack, {}, {3, 7}),
              topicsOf(earlierConfigs));
    // With no slaves polled, the topics of 3 and 7 go as well. The master's retained topics are
    // still not among those expected.
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", readBack, {}, {}),
              joined(joined(topicsOf(earlierConfigs), layout.retainedTopics(3)),
                     layout.retainedTopics(7)));
}

TEST_F(StaleTopics, topicsTheGatewayDoesNotOwnAreNeverEmptied)
{
    // Each entry misses the form of an owned topic by one detail. They are tested with no configs
    // and no slaves, where nothing is protected by being in use.
    const std::vector<std::string> foreign = {
        "homeassistant/sensor/ferrolink_M10/master_ch1/config", // another master
        "homeassistant/sensor/ferrolink_M1xy/config",           // no node ID
        "homeassistant/sensor/ferrolink_M1/master_ch1/extra",   // not a config
        "homeassistant/sensor/ferrolink_M1/a/b/config",         // object ID of two levels
        "homeassistant/ferrolink_M1/master_ch1/config",         // no component
        "other/sensor/ferrolink_M1/master_ch1/config",          // another discovery prefix
        "homeassistantx/sensor/ferrolink_M1/master_ch1/config",
        "ferrolink/M1/slave/0/status",   // no slave address
        "ferrolink/M1/slave/256/status", // beyond the addresses
        "ferrolink/M1/slave/03/out1",    // not as the gateway writes addresses
        "ferrolink/M1/slave/3/state",    // never retained by the gateway
        "ferrolink/M1/slave/3/out1/set", // a command
        "ferrolink/M2/slave/3/status",   // another master
        "ferrolink/M1/status",           // the gateway's own status
        "",
    };
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", foreign, {}, {}), std::vector<std::string>());
    EXPECT_EQ(topicsToEmpty(layout, "", topicsOf(earlierConfigs), {}, {}),
              std::vector<std::string>())
        << "without a discovery prefix no config is known as the gateway's";
}

TEST_F(StaleTopics, eachTopicIsNamedOnceAndReadBackBeyondTheBoundIsIgnored)
{
    const std::string stale = layout.moduleStatus(9);
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", {stale, stale, stale}, {}, {}),
              std::vector<std::string>{stale});

    // The filler is a retained topic of the master, which is not stale, so the result shows only
    // whether the stale topic was looked at. Here it sits at index kMaxReadBackTopics, the first
    // one beyond the bound.
    std::vector<std::string> flood(kMaxReadBackTopics, layout.retainedTopics(0)[0]);
    flood.push_back(stale);
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", flood, {}, {}), std::vector<std::string>());
    flood.back() = flood.front();
    // The last index within the bound, so the same topic is now found.
    flood[kMaxReadBackTopics - 1] = stale;
    EXPECT_EQ(topicsToEmpty(layout, "homeassistant", flood, {}, {}),
              std::vector<std::string>{stale});
}

} // namespace
} // namespace gateway
