/*
 * Tests how TopicLayout builds the gateway's MQTT topics and subscriptions, which topic prefixes
 * topicPrefixError accepts, and how printableText makes bytes fit to show. The subscriptions are
 * checked with filterMatches, which stands in for the broker.
 */
#include "printabletext.h"
#include "topicfilter.h"
#include "topiclayout.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(TopicLayout, everyTopicOfAMasterLiesBelowPrefixAndMasterId)
{
    const TopicLayout layout("site/ferrolink", "A1B2");
    EXPECT_EQ(layout.status(), "site/ferrolink/A1B2/status");
    // Address 0 means the master, which has a level of its own without a number; 1 to 255 are
    // slaves.
    EXPECT_EQ(layout.moduleState(0), "site/ferrolink/A1B2/master/state");
    EXPECT_EQ(layout.moduleState(17), "site/ferrolink/A1B2/slave/17/state");
    EXPECT_EQ(layout.moduleStatus(0), "site/ferrolink/A1B2/master/status");
    EXPECT_EQ(layout.moduleStatus(255), "site/ferrolink/A1B2/slave/255/status");
    EXPECT_EQ(layout.lastAnswer(0), "site/ferrolink/A1B2/master/last_answer");
    EXPECT_EQ(layout.lastAnswer(9), "site/ferrolink/A1B2/slave/9/last_answer");
    EXPECT_EQ(layout.output(3, 2), "site/ferrolink/A1B2/slave/3/out2");
    EXPECT_EQ(layout.outputCommand(3, 1), "site/ferrolink/A1B2/slave/3/out1/set");
    EXPECT_EQ(layout.power(), "site/ferrolink/A1B2/master/power");
    EXPECT_EQ(layout.powerCommand(), "site/ferrolink/A1B2/master/power/set");
    // The two wildcards stand for the slave address and the output, so one filter covers the
    // commands of all slaves.
    EXPECT_EQ(layout.commandSubscriptions(),
              (std::vector<std::string>{"site/ferrolink/A1B2/slave/+/+/set",
                                        "site/ferrolink/A1B2/master/power/set"}));
}

TEST(TopicLayout, theRetainedTopicsOfEachModuleAreReadBackByItsSubscriptionsAlone)
{
    const TopicLayout layout("p", "M");
    // An ASSERT, because the elements of these lists are used by index below.
    ASSERT_EQ(layout.retainedTopics(0),
              (std::vector<std::string>{"p/M/master/status", "p/M/master/last_answer",
                                        "p/M/master/power"}));
    ASSERT_EQ(layout.retainedTopics(7),
              (std::vector<std::string>{"p/M/slave/7/status", "p/M/slave/7/out1",
                                        "p/M/slave/7/out2", "p/M/slave/7/last_answer"}));
    EXPECT_EQ(layout.retainedTopics(7)[1], layout.output(7, 1));
    EXPECT_EQ(layout.retainedTopics(0)[2], layout.power());

    // Each retained topic matches exactly one subscription; state and commands match none.
    const std::vector<std::string> filters = layout.retainedSubscriptions();
    // Counts the filters that match and does not stop at the first, because a broker may deliver a
    // message once for each overlapping subscription.
    const auto matching = [&](const std::string& topic) {
        return std::count_if(filters.begin(), filters.end(), [&](const std::string& filter) {
            return filterMatches(filter, topic);
        });
    };
    for (const int address : {0, 1, 255})
        for (const std::string& topic : layout.retainedTopics(address))
            EXPECT_EQ(matching(topic), 1) << topic;
    for (const std::string& topic :
         {layout.moduleState(0), layout.moduleState(3), layout.outputCommand(3, 1),
          layout.powerCommand(), layout.status()})
        EXPECT_EQ(matching(topic), 0) << topic;
}

TEST(TopicLayout, prefixesWithWildcardsControlsOrEmptyLevelsAreRefused)
{
    struct Case
    {
        std::string prefix;
        const char* error; // nullptr: accepted
    };
    // The bound counts bytes and is itself still allowed. The case with the NUL gives its length
    // of 3, since a string made from the bare literal would end at the NUL and be the valid prefix
    // "a".
    const Case cases[] = {
        {"ferrolink", nullptr},
        {"plant 2/ferrolink", nullptr},
        {"straße", nullptr},
        {std::string(kMaxPrefixBytes, 'p'), nullptr},
        {std::string(kMaxPrefixBytes + 1, 'p'), "longer than 128"},
        {"", "empty"},
        {"a/+/b", "wildcard +"},
        {"a/#", "wildcard #"},
        {"/a", "empty level"},
        {"a/", "empty level"},
        {"a//b", "empty level"},
        {std::string("a\0b", 3), "control character"},
        {"a\tb", "control character"},
    };
    for (const Case& c : cases) {
        const auto error = topicPrefixError(c.prefix);
        if (c.error == nullptr) {
            EXPECT_FALSE(error) << c.prefix << ": " << error.value_or("");
        } else {
            // Ends the test before the empty optional would be dereferenced in the next line.
            ASSERT_TRUE(error) << c.prefix;
            EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        }
    }
}

TEST(PrintableText, controlAndHighBytesAreEscapedAndLongTextIsCut)
{
    EXPECT_EQ(printableText("ON"), "ON");
    EXPECT_EQ(printableText(std::string("O\0N\n", 4)), "O\\x00N\\x0A");
    // The backslash is escaped too, so an escape in the output cannot be mistaken for text that
    // was there before.
    EXPECT_EQ(printableText("\xFF\x7F\\"), "\\xFF\\x7F\\x5C");
    // The limit counts the characters kept, without the three dots. Text of exactly that length is
    // not cut.
    EXPECT_EQ(printableText("abcdef", 4), "abcd...");
    EXPECT_EQ(printableText("abcd", 4), "abcd");
}

} // namespace
} // namespace gateway
