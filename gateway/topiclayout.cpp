/*
 * Builds every topic by appending levels to the master's root, so the prefix and the master ID
 * enter in one place. Slave topics go through slaveRoot(), which takes the level as text: an
 * address gives a topic, and + gives a subscription filter of the same shape. With the prefix p
 * and the master m, output 1 of slave 5 is p/m/slave/5/out1.
 */
#include "topiclayout.h"

namespace gateway {

std::optional<std::string> topicPrefixError(std::string_view text)
{
    if (text.empty())
        return "it is empty";
    if (text.size() > kMaxPrefixBytes)
        return "it is longer than " + std::to_string(kMaxPrefixBytes) + " bytes";
    for (const char c : text) {
        if (c == '+' || c == '#')
            return "it holds the wildcard " + std::string(1, c);
        // The cast matters where char is signed: the bytes of UTF-8 letters would be negative
        // there and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "it holds a control character";
    }
    if (text.front() == '/' || text.back() == '/' || text.find("//") != std::string_view::npos)
        return "it has an empty level (a leading, trailing or double /)";
    return std::nullopt;
}

TopicLayout::TopicLayout(std::string prefix, std::string masterId)
    : m_prefix(std::move(prefix)), m_masterId(std::move(masterId))
{
}

std::string TopicLayout::masterRoot() const
{
    return m_prefix + '/' + m_masterId;
}

std::string TopicLayout::status() const
{
    return masterRoot() + "/status";
}

std::string TopicLayout::slaveRoot(std::string_view level) const
{
    return masterRoot() + "/slave/" + std::string(level);
}

std::string TopicLayout::moduleRoot(int address) const
{
    // The master has a level of its own, so its topics do not match filters below slave/.
    return address == 0 ? masterRoot() + "/master" : slaveRoot(std::to_string(address));
}

std::string TopicLayout::moduleState(int address) const
{
    return moduleRoot(address) + "/state";
}

std::string TopicLayout::moduleStatus(int address) const
{
    return moduleRoot(address) + "/status";
}

std::string TopicLayout::lastAnswer(int address) const
{
    return moduleRoot(address) + "/last_answer";
}

std::string TopicLayout::output(int address, int output) const
{
    return moduleRoot(address) + "/out" + std::to_string(output);
}

std::string TopicLayout::outputCommand(int address, int output) const
{
    // The parameter hides the method of the same name, hence this->.
    return this->output(address, output) + "/set";
}

std::string TopicLayout::power() const
{
    return moduleRoot(0) + "/power";
}

std::string TopicLayout::powerCommand() const
{
    return power() + "/set";
}

std::vector<std::string> TopicLayout::commandSubscriptions() const
{
    // With p and m as above, the first filter is p/m/slave/+/+/set, which matches
    // p/m/slave/5/out1/set. It takes any name in the place of out1, so it may bring topics that
    // are no output.
    return {slaveRoot("+") + "/+/set", powerCommand()};
}

std::vector<std::string> TopicLayout::slaveRetainedTopics(std::string_view level) const
{
    const std::string root = slaveRoot(level);
    // Shared by the topics of one slave and the filters for all of them, so that what is kept and
    // what is read back cannot drift apart. A new retained slave topic belongs here.
    return {root + "/status", root + "/out1", root + "/out2", root + "/last_answer"};
}

std::vector<std::string> TopicLayout::retainedTopics(int address) const
{
    if (address != 0)
        return slaveRetainedTopics(std::to_string(address));
    return {moduleStatus(0), lastAnswer(0), power()};
}

std::vector<std::string> TopicLayout::retainedSubscriptions() const
{
    // The master's three topics are already complete filters, since they hold no address that
    // varies; the slaves add four with a wildcard, seven in all.
    std::vector<std::string> topics = retainedTopics(0);
    for (std::string& slaveTopic : slaveRetainedTopics("+"))
        topics.push_back(std::move(slaveTopic));
    return topics;
}

} // namespace gateway
