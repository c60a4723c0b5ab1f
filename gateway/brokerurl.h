#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace gateway {

// Where the broker listens, from --broker.
struct BrokerAddress
{
    bool tls = false;
    std::string host;
    int port = 0;

    bool operator==(const BrokerAddress&) const = default;
};

constexpr int kMqttPort = 1883;
constexpr int kMqttTlsPort = 8883;

// mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (an IPv6 address in brackets); the port defaults
// to 1883 and 8883. A string with the reason for anything else (another scheme, a user, a
// path, a query).
std::variant<BrokerAddress, std::string> parseBrokerUrl(std::string_view text);

} // namespace gateway
