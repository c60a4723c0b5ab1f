#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace gateway {

// Where the gateway serves its metrics, from --metrics.
struct ListenAddress
{
    std::string host; // an IPv6 address without its brackets
    int port = 0;

    // HOST:PORT, an IPv6 host in brackets, as the HTTP server takes it.
    std::string text() const;

    bool operator==(const ListenAddress&) const = default;
};

// HOST:PORT with a port from 1 to 65535 (an IPv6 address in brackets); a string with the
// reason for anything else.
std::variant<ListenAddress, std::string> parseListenAddress(std::string_view text);

} // namespace gateway
