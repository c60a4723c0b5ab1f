#pragma once

#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace gateway {

// One message for the broker.
struct OutgoingMessage
{
    std::string topic;
    std::string payload;
    bool retain = false;

    bool operator==(const OutgoingMessage&) const = default;
};

// What is kept for the broker while it is away: only the newest message of each topic, so
// that memory is bounded by the number of topics however long the broker stays away. Taken
// in the order of their last update, so that what changed last is sent last.
class LatestMessages
{
public:
    // Replaces a message kept for the same topic.
    void put(OutgoingMessage message);
    // Everything kept, oldest update first; empties the store.
    std::vector<OutgoingMessage> takeAll();
    std::size_t size() const { return m_messages.size(); }

private:
    std::list<OutgoingMessage> m_messages;
    std::unordered_map<std::string, std::list<OutgoingMessage>::iterator> m_byTopic;
};

} // namespace gateway
