/*
 * Feeds parseListenAddress good and bad host:port texts; it answers with either an address or an
 * error text, and text() must turn the address back into what was given.
 */
#include "listenaddress.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(ListenAddress, hostAndPortAsTheServerTakesThem)
{
    struct Case
    {
        const char* text;
        ListenAddress address;
        const char* serverText;
    };
    // The brackets around an IPv6 host are dropped from the stored host and put back by text().
    const Case cases[] = {
        {"127.0.0.1:9464", {"127.0.0.1", 9464}, "127.0.0.1:9464"},
        {"0.0.0.0:1", {"0.0.0.0", 1}, "0.0.0.0:1"},
        {"[::1]:65535", {"::1", 65535}, "[::1]:65535"},
    };
    for (const Case& c : cases) {
        const auto result = parseListenAddress(c.text);
        ASSERT_TRUE(std::holds_alternative<ListenAddress>(result))
            << c.text << ": " << std::get<std::string>(result);
        EXPECT_EQ(std::get<ListenAddress>(result), c.address) << c.text;
        EXPECT_EQ(std::get<ListenAddress>(result).text(), c.serverText) << c.text;
    }
}

TEST(ListenAddress, missingOrBadPartsAreRefused)
{
    // 0 and 65536 lie just outside the valid ports, and an IPv6 host without brackets is refused
    // too.
    for (const char* text :
         {"", "127.0.0.1", ":9464", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:-1",
          "127.0.0.1:port", "::1:9464", "127.0.0.1:9464/metrics", "user@127.0.0.1:9464"}) {
        const auto result = parseListenAddress(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << text;
        EXPECT_NE(std::get<std::string>(result).find("--metrics"), std::string::npos) << text;
    }
}

} // namespace
} // namespace gateway
