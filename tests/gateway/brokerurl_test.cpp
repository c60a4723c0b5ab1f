#include "brokerurl.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

TEST(BrokerUrl, schemeHostAndPortWithTheDefaultPortOfEachScheme)
{
    struct Case
    {
        const char* text;
        BrokerAddress address;
    };
    const Case cases[] = {
        {"mqtt://broker.example", {false, "broker.example", 1883}},
        {"mqtts://broker.example", {true, "broker.example", 8883}},
        {"mqtt://127.0.0.1:18830", {false, "127.0.0.1", 18830}},
        {"mqtts://[::1]:8884/", {true, "::1", 8884}},
    };
    for (const Case& c : cases) {
        const auto result = parseBrokerUrl(c.text);
        ASSERT_TRUE(std::holds_alternative<BrokerAddress>(result))
            << c.text << ": " << std::get<std::string>(result);
        EXPECT_EQ(std::get<BrokerAddress>(result), c.address) << c.text;
    }
}

TEST(BrokerUrl, otherSchemesCredentialsPathsAndBadPortsAreRefused)
{
    struct Case
    {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"broker.example", "mqtt://HOST"},
        {"http://broker.example", "mqtt://HOST"},
        {"ws://broker.example:80", "mqtt://HOST"},
        {"mqtt://", "no host"},
        {"mqtt://user:secret@broker", "--password-file"},
        {"mqtt://broker/topic", "nothing after"},
        {"mqtt://broker?x=1", "nothing after"},
        {"mqtt://broker:0", "from 1 to 65535"},
        {"mqtt://broker:65536", "mqtt://HOST"},
        {"mqtt://broker:port", "mqtt://HOST"},
    };
    for (const Case& c : cases) {
        const auto result = parseBrokerUrl(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
        EXPECT_NE(std::get<std::string>(result).find(c.reason), std::string::npos)
            << c.text << ": " << std::get<std::string>(result);
    }
}

} // namespace
} // namespace gateway
