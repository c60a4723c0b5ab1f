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
// module cycle, each module's availability and last answer, the slaves' outputs and the
// master's power with the command topics that set them. Address 0 is the master, 1-255 a
// slave.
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
    // Retained online or offline: whether the module answers its polling.
    std::string moduleStatus(int address) const;
    // Retained ISO 8601 time of the module's last cycle that ended ok.
    std::string lastAnswer(int address) const;
    // output: 1 or 2.
    std::string output(int address, int output) const;
    std::string outputCommand(int address, int output) const;
    std::string power() const;
    std::string powerCommand() const;
    // The subscriptions that cover every command topic of this master.
    std::vector<std::string> commandSubscriptions() const;
    // Every retained topic the gateway keeps for one module: its status and last answer, the
    // master's power or a slave's outputs. The gateway's own status() is not among them.
    std::vector<std::string> retainedTopics(int address) const;
    // The subscriptions that read back retainedTopics() of the master and of every slave,
    // and nothing else (no state, no command topics).
    std::vector<std::string> retainedSubscriptions() const;

private:
    // <root>/master, or <root>/slave/<level> with level an address or +.
    std::string moduleRoot(int address) const;
    std::string slaveRoot(std::string_view level) const;
    std::vector<std::string> slaveRetainedTopics(std::string_view level) const;

    std::string m_prefix;
    std::string m_masterId;
};

} // namespace gateway
