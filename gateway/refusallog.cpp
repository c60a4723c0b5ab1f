/*
 * Looks up the topic's entry, then either writes the reason and starts a new minute or counts the
 * refusal as held. The caller passes the time, and when the table is full, quiet topics are
 * dropped before a new one falls back to the shared entry.
 */
#include "refusallog.h"

namespace gateway {

std::optional<std::string> RefusalLog::refused(std::string_view topic, const std::string& reason,
                                               Clock::time_point now)
{
    const std::string key(topic.substr(0, kMaxTopicBytes));
    auto found = m_topics.find(key);
    if (found == m_topics.end() && m_topics.size() >= kMaxTopics) {
        forgetQuietTopics(now);
        found = m_topics.end();
    }
    const bool beyond = found == m_topics.end() && m_topics.size() >= kMaxTopics;
    if (found == m_topics.end() && !beyond) {
        m_topics.emplace(key, Entry{now, 0});
        return reason;
    }
    if (beyond && !m_other) {
        m_other = Entry{now, 0};
        return reason;
    }

    Entry& entry = beyond ? *m_other : found->second;
    if (now - entry.written < kInterval) {
        ++entry.held;
        return std::nullopt;
    }
    std::string line = reason;
    // Three refusals within the minute and a fourth after it give the fourth reason with "(and 3
    // more refused on this topic ...)".
    if (entry.held != 0)
        line += " (and " + std::to_string(entry.held) + " more refused on " +
                (beyond ? "other topics" : "this topic") + " since the last such line)";
    entry = Entry{now, 0};
    return line;
}

void RefusalLog::forgetQuietTopics(Clock::time_point now)
{
    if (m_forgotten && now - *m_forgotten < kInterval)
        return;
    // The sweep walks the whole table, so a full one costs this at most once per interval.
    m_forgotten = now;
    std::erase_if(m_topics, [now](const auto& topic) {
        return topic.second.held == 0 && now - topic.second.written >= kInterval;
    });
}

} // namespace gateway
