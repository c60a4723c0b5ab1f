#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway {

// Longest topic prefix and master ID the gateway accepts, so that every topic it builds stays
// far below MQTT's limit and the command topics it parses have a known bound.
constexpr std::size_t kMaxPrefixBytes = 128;

// Why text cannot be a topic prefix (empty, wildcards, control characters, an empty level,
// too long), or nothing when it can.
std::optional<std::string> topicPrefixError(std::string_view text);

// The topics of one master module under the topic prefix: its status, the state of every
// module cycle, the slaves' availability, their outputs and the master's power with the
// command topics that set them. Address 0 is the master, 1-255 a slave.
class TopicLayout
{
public:
    // prefix as topicPrefixError accepts it; masterId as masterIds() makes it.
    TopicLayout(std::string prefix, std::string masterId);

    const std::string& prefix() const { return m_prefix; }
    const std::string& masterId() const { return m_masterId; }

    // <prefix>/<master>, the root of everything below.
    std::string masterRoot() const;
    // Retained online, or offline as the broker's last will.
    std::string status() const;
    // <root>/master/state or <root>/slave/<address>/state.
    std::string moduleState(int address) const;
    std::string slaveStatus(int address) const;
    // output: 1 or 2.
    std::string output(int address, int output) const;
    std::string outputCommand(int address, int output) const;
    std::string power() const;
    std::string powerCommand() const;
    // The subscriptions that cover every command topic of this master.
    std::vector<std::string> commandSubscriptions() const;

private:
    std::string slaveRoot(int address) const;

    std::string m_prefix;
    std::string m_masterId;
};

} // namespace gateway
