/*
 * Tests parseSlaveList, which turns text such as "1,2,5-8" into a list of slave addresses from 1
 * to 255. The variant it returns holds either the addresses, ascending and without repeats, or a
 * string with the reason for the refusal.
 */
#include "slavelist.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(SlaveList, addressesAndRangesGiveAscendingAddressesWithoutRepeats)
{
    struct Case
    {
        std::string text;
        std::vector<int> addresses;
    };
    std::vector<int> all(255);
    for (int a = 1; a <= 255; ++a)
        all[a - 1] = a;
    const Case cases[] = {
        {"1,2,5-8", {1, 2, 5, 6, 7, 8}},
        {"8,1,1,7-8", {1, 7, 8}},
        {"255", {255}},
        {"4-4", {4}},
        {"1-255", all},
    };
    for (const Case& c : cases) {
        const auto result = parseSlaveList(c.text);
        // The std::get in the message is evaluated only when the assertion fails; on a list of
        // addresses it would throw.
        ASSERT_TRUE(std::holds_alternative<std::vector<int>>(result))
            << c.text << ": " << std::get<std::string>(result);
        EXPECT_EQ(std::get<std::vector<int>>(result), c.addresses) << c.text;
    }
}

TEST(SlaveList, anythingElseIsRefusedWithTheReason)
{
    struct Case
    {
        std::string text;
        std::string reason;
    };
    // The reason quotes the item at fault, not the whole text: "1,,2" and "1," both have an empty
    // item. Blanks and signs are not skipped, and a number too large for 64 bits is refused like
    // any other.
    const Case cases[] = {
        {"", "\"\" is neither"},
        {"0", "\"0\" is neither"},
        {"256", "\"256\" is neither"},
        {"1,,2", "\"\" is neither"},
        {"1,", "\"\" is neither"},
        {"5-", "\"5-\" is neither"},
        {"-5", "\"-5\" is neither"},
        {"1-2-3", "\"1-2-3\" is neither"},
        {" 1", "\" 1\" is neither"},
        {"1 ", "\"1 \" is neither"},
        {"+1", "\"+1\" is neither"},
        {"a", "\"a\" is neither"},
        {"99999999999999999999", "is neither"},
        {"8-5", "runs backwards"},
        {std::string(kMaxSlaveListBytes + 1, '1'), "longer than 1024"},
    };
    for (const Case& c : cases) {
        const auto result = parseSlaveList(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
        EXPECT_NE(std::get<std::string>(result).find(c.reason), std::string::npos)
            << c.text << ": " << std::get<std::string>(result);
    }
}

} // namespace
} // namespace gateway
