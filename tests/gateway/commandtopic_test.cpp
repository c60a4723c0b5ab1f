#include "commandtopic.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

const TopicLayout kLayout("ferrolink", "M1");
const std::vector<int> kSlaves{1, 2, 7};

struct Case
{
    std::string topic;
    std::string payload;
    Command expected; // for a refusal: a part of the reason
};

TEST(CommandTopic, onlyDocumentedTopicsAndPayloadsBecomeCommands)
{
    const std::string slave = "ferrolink/M1/slave/";
    const std::string power = "ferrolink/M1/master/power/set";
    const Case cases[] = {
        {slave + "1/out1/set", "ON", OutputCommand{1, 1, true}},
        {slave + "7/out2/set", "OFF", OutputCommand{7, 2, false}},
        {power, "0", PowerCommand{0}},
        {power, "15", PowerCommand{15}},
        {power, "16", Refusal{"from 0 to 15"}},
        {power, "07", Refusal{"from 0 to 15"}},
        {power, "-1", Refusal{"from 0 to 15"}},
        {power, "1.0", Refusal{"from 0 to 15"}},
        {power, "", Refusal{"from 0 to 15"}},
        {slave + "2/out2/set", "maybe", Refusal{"must be ON or OFF"}},
        {slave + "2/out2/set", "on", Refusal{"must be ON or OFF"}},
        {slave + "2/out2/set", "ON ", Refusal{"must be ON or OFF"}},
        {slave + "2/out2/set", std::string("ON\0", 3), Refusal{"must be ON or OFF"}},
        {slave + "9/out1/set", "ON", Refusal{"slave 9 is not polled"}},
        {slave + "0/out1/set", "ON", Refusal{"from 1 to 255"}},
        {slave + "256/out1/set", "ON", Refusal{"from 1 to 255"}},
        {slave + "01/out1/set", "ON", Refusal{"from 1 to 255"}},
        {slave + "/out1/set", "ON", Refusal{"from 1 to 255"}},
        {slave + "1/out3/set", "ON", Refusal{"not a command topic"}},
        {slave + "1/out1", "ON", Refusal{"not a command topic"}},
        {slave + "1/out1/set/x", "ON", Refusal{"not a command topic"}},
        {slave + "1", "ON", Refusal{"not a command topic"}},
        {"ferrolink/M2/slave/1/out1/set", "ON", Refusal{"not a command topic"}},
        {"ferrolink/M1/master/power", "5", Refusal{"not a command topic"}},
        {"", "", Refusal{"not a command topic"}},
        {slave + "1/out1/set", std::string(kMaxCommandPayloadBytes + 1, 'O'),
         Refusal{"payload is longer than 16"}},
        {slave + std::string(kMaxCommandTopicBytes, '1') + "/out1/set", "ON",
         Refusal{"topic is longer than"}},
    };
    for (const Case& c : cases) {
        const Command command = parseCommand(kLayout, kSlaves, c.topic, c.payload);
        if (const auto* refusal = std::get_if<Refusal>(&c.expected)) {
            const auto* got = std::get_if<Refusal>(&command);
            ASSERT_NE(got, nullptr) << c.topic << " " << c.payload;
            EXPECT_NE(got->reason.find(refusal->reason), std::string::npos)
                << c.topic << ": " << got->reason;
        } else {
            EXPECT_EQ(command.index(), c.expected.index()) << c.topic << " " << c.payload;
            EXPECT_EQ(command, c.expected) << c.topic << " " << c.payload;
        }
    }
}

TEST(CommandTopic, aRefusalNamesTopicAndPayloadInPrintableTextOnly)
{
    const Command command =
        parseCommand(kLayout, kSlaves, "ferrolink/M1/slave/2/out2/set", "may\x1B[2Jbe\xFF");
    const auto* refusal = std::get_if<Refusal>(&command);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->reason, "refused \"may\\x1B[2Jbe\\xFF\" on ferrolink/M1/slave/2/out2/set: "
                               "the payload must be ON or OFF");
}

TEST(CommandTopic, aPrefixWithSeveralLevelsIsMatchedWhole)
{
    const TopicLayout layout("plant/2/ferrolink", "X");
    EXPECT_EQ(parseCommand(layout, kSlaves, "plant/2/ferrolink/X/slave/1/out1/set", "OFF"),
              Command(OutputCommand{1, 1, false}));
    EXPECT_TRUE(std::holds_alternative<Refusal>(
        parseCommand(layout, kSlaves, "plant/ferrolink/X/slave/1/out1/set", "OFF")));
}

} // namespace
} // namespace gateway
