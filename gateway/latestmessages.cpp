/*
 * Holds messages in a list ordered by last update, with a map from topic to list position, so that
 * put finds the older one without a search.
 */
#include "latestmessages.h"

namespace gateway {

void LatestMessages::put(OutgoingMessage message)
{
    if (const auto kept = m_byTopic.find(message.topic); kept != m_byTopic.end()) {
        m_messages.erase(kept->second);
        m_byTopic.erase(kept);
    }
    // Copied first, because the move below empties the message.
    const std::string topic = message.topic;
    m_messages.push_back(std::move(message));
    m_byTopic.emplace(topic, std::prev(m_messages.end()));
}

std::vector<OutgoingMessage> LatestMessages::takeAll()
{
    std::vector<OutgoingMessage> all(std::make_move_iterator(m_messages.begin()),
                                     std::make_move_iterator(m_messages.end()));
    m_messages.clear();
    m_byTopic.clear();
    return all;
}

} // namespace gateway
