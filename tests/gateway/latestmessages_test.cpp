/*
 * Exercises a store that holds one message per topic: put replaces the topic's earlier message and
 * moves it to the end, and takeAll hands over what is kept and leaves the store empty.
 */
#include "latestmessages.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(LatestMessages, keepsTheNewestOfEachTopicInTheOrderOfTheirLastUpdate)
{
    LatestMessages store;
    store.put({"a/state", "1", false});
    store.put({"b/status", "online", true});
    store.put({"a/state", "2", false});
    store.put({"c/out1", "ON", true});
    store.put({"b/status", "offline", true});
    EXPECT_EQ(store.size(), 3u);
    // The second a/state moves behind b/status, whose own second message then moves behind c/out1.
    EXPECT_EQ(store.takeAll(),
              (std::vector<OutgoingMessage>{
                  {"a/state", "2", false}, {"c/out1", "ON", true}, {"b/status", "offline", true}}));
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(store.takeAll().empty());
}

TEST(LatestMessages, memoryIsBoundedByTheNumberOfTopics)
{
    LatestMessages store;
    // 50000 messages on five topics must leave five, each from the last cycle.
    for (int cycle = 0; cycle < 10000; ++cycle)
        for (int topic = 0; topic < 5; ++topic)
            store.put({"t/" + std::to_string(topic), std::to_string(cycle), false});
    const auto kept = store.takeAll();
    ASSERT_EQ(kept.size(), 5u);
    for (int topic = 0; topic < 5; ++topic) {
        EXPECT_EQ(kept[topic].topic, "t/" + std::to_string(topic));
        EXPECT_EQ(kept[topic].payload, "9999");
    }
}

} // namespace
} // namespace gateway
