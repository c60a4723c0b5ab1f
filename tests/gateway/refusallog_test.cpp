/*
 * Tests RefusalLog, which thins out the log lines about refused messages. refused() returns the
 * line to write, or nothing while the topic's minute is still running, and the next line written
 * tells how many were held. The caller passes the time in, so the tests move through minutes
 * without waiting.
 */
#include "refusallog.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

using std::chrono::seconds;

const RefusalLog::Clock::time_point kStart{seconds(1000)};

TEST(RefusalLog, aTopicGetsOneLineAMinuteAndTheNextTellsHowManyWereHeld)
{
    struct Step
    {
        int second;       // after kStart
        const char* line; // nullptr: none
    };
    // The refusals at 1, 1, 30 and 59 are held, so the line at 60 counts 4: a minute is over at
    // exactly 60 seconds. That line starts a new minute, which holds the one at 61 until 500.
    // Nothing was held before 1000, so its line has no count.
    const Step steps[] = {
        {0, "bad"},    {1, nullptr},
        {1, nullptr},  {30, nullptr},
        {59, nullptr}, {60, "bad (and 4 more refused on this topic since the last such line)"},
        {61, nullptr}, {500, "bad (and 1 more refused on this topic since the last such line)"},
        {1000, "bad"},
    };
    RefusalLog log;
    for (const Step& step : steps) {
        const auto line = log.refused("p/M/slave/3/out1/set", "bad", kStart + seconds(step.second));
        if (step.line == nullptr)
            EXPECT_FALSE(line) << step.second << ": " << line.value_or("");
        else
            EXPECT_EQ(line, step.line) << step.second;
    }
}

TEST(RefusalLog, topicsAreHeldApartUpToABoundAndTheRestShareOneEntry)
{
    RefusalLog log;
    const auto topic = [](std::size_t i) { return "p/M/slave/" + std::to_string(i) + "/x/set"; };
    for (std::size_t i = 0; i < RefusalLog::kMaxTopics; ++i)
        ASSERT_TRUE(log.refused(topic(i), "r", kStart)) << i;

    // Beyond the bound: the first new topic is written, the others are held with it.
    EXPECT_EQ(log.refused("new/1", "r1", kStart), "r1");
    EXPECT_FALSE(log.refused("new/2", "r2", kStart + seconds(1)));
    EXPECT_FALSE(log.refused("new/3", "r3", kStart + seconds(2)));
    EXPECT_FALSE(log.refused(topic(5), "r", kStart + seconds(2))) << "still its own entry";

    // A minute on, the topics that stayed quiet are forgotten and make room again.
    EXPECT_EQ(log.refused("new/4", "r4", kStart + seconds(60)), "r4");
    // The refusal held at 2 seconds kept this entry from being forgotten at 60, so its count is
    // still there.
    EXPECT_EQ(log.refused(topic(5), "r", kStart + seconds(61)),
              "r (and 1 more refused on this topic since the last such line)");
    // The line at 60 carried no count of new/2 and new/3, so new/4 had got an entry of its own,
    // which now holds this one.
    EXPECT_FALSE(log.refused("new/4", "r4", kStart + seconds(62)));
}

TEST(RefusalLog, theTopicsBeyondTheBoundAreCountedTogether)
{
    RefusalLog log;
    for (std::size_t i = 0; i < RefusalLog::kMaxTopics; ++i) {
        const std::string topic = "t/" + std::to_string(i);
        ASSERT_TRUE(log.refused(topic, "r", kStart));
        // With a held refusal in each entry the table stays full, so new/3 below still falls into
        // the shared entry.
        ASSERT_FALSE(log.refused(topic, "r", kStart)); // held: not forgotten a minute on
    }
    EXPECT_EQ(log.refused("new/1", "r1", kStart), "r1");
    EXPECT_FALSE(log.refused("new/2", "r2", kStart + seconds(1)));
    EXPECT_EQ(log.refused("new/3", "r3", kStart + seconds(60)),
              "r3 (and 1 more refused on other topics since the last such line)");
}

TEST(RefusalLog, longTopicsAreToldApartByTheirFirstBytesOnly)
{
    RefusalLog log;
    // The first two topics differ only behind this stem and share an entry. The third is as long
    // as the stem but differs in its last byte, which still counts.
    const std::string stem(RefusalLog::kMaxTopicBytes, 'a');
    EXPECT_TRUE(log.refused(stem + "1", "r", kStart));
    EXPECT_FALSE(log.refused(stem + "2", "r", kStart));
    EXPECT_TRUE(log.refused(stem.substr(1) + "b", "r", kStart));
}

} // namespace
} // namespace gateway
