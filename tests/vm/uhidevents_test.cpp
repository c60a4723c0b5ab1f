/*
 * Checks the translation between HID reports and the kernel's uhid events purely in memory, so no
 * device node is needed. Two helpers build the input: one pads a command text to a full report,
 * the other wraps a report in an event as the kernel would deliver it. The last test joins the
 * pieces, taking a command out of an event, through the module and back into input events.
 */
#include "mastermodule.h"
#include "reportdescriptor.h"
#include "uhidevents.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using namespace sim;

namespace {

// The event's fields are packed: gtest binds references, so values are copied out first.
template <typename T> T value(T field)
{
    return field;
}

// The report must fit the event's data array, UHID_DATA_MAX bytes; the rest of the event stays
// zero.
uhid_event outputEvent(const std::vector<std::uint8_t>& report, std::uint8_t reportType)
{
    uhid_event event{};
    event.type = UHID_OUTPUT;
    std::copy(report.begin(), report.end(), event.u.output.data);
    event.u.output.size = static_cast<std::uint16_t>(report.size());
    event.u.output.rtype = reportType;
    return event;
}

// Takes at most 64 characters, since byte 0 holds the report ID. "#prt" fills bytes 1 to 4, and
// bytes 5 to 64 stay zero.
std::vector<std::uint8_t> commandReport(const std::string& text)
{
    std::vector<std::uint8_t> report(65, 0);
    report[0] = MasterModule::kReportId;
    std::copy(text.begin(), text.end(), report.begin() + 1);
    return report;
}

} // namespace

TEST(UhidEvents, descriptorGivesTheModulesReportLengths)
{
    const std::vector<std::uint8_t> descriptor = uhid::reportDescriptor();
    const auto lengths = linkpanel::parseReportDescriptor(descriptor.data(), descriptor.size());
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(lengths->input, 65);
    EXPECT_EQ(lengths->output, 65);
    EXPECT_TRUE(lengths->numberedReports);
}

TEST(UhidEvents, createEventCarriesIdentityDescriptorAndTerminatedNameAndSerialNumber)
{
    // Both texts are longer than their fields, so the event has to cut them and still leave room
    // for the terminating zero.
    const std::string longName(200, 'x');
    const std::string longSerial(100, 's');
    const uhid_event event = uhid::createEvent(0x10C4, 0x83B4, longName, longSerial);
    EXPECT_EQ(value(event.type), std::uint32_t{UHID_CREATE2});
    EXPECT_EQ(value(event.u.create2.vendor), 0x10C4u);
    EXPECT_EQ(value(event.u.create2.product), 0x83B4u);
    EXPECT_EQ(value(event.u.create2.bus), BUS_USB);

    const std::vector<std::uint8_t> descriptor = uhid::reportDescriptor();
    ASSERT_EQ(value(event.u.create2.rd_size), descriptor.size());
    EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), event.u.create2.rd_data));

    // Reading up to the first zero byte proves the termination as well as the content: the
    // 128-byte name field must yield 127 characters.
    const auto* name = reinterpret_cast<const char*>(event.u.create2.name);
    EXPECT_EQ(std::string(name), longName.substr(0, sizeof event.u.create2.name - 1));
    const auto* serial = reinterpret_cast<const char*>(event.u.create2.uniq);
    EXPECT_EQ(std::string(serial), longSerial.substr(0, sizeof event.u.create2.uniq - 1));
}

TEST(UhidEvents, inputEventCarriesTheReportAndCutsWhatTheKernelCannotTake)
{
    const std::vector<std::uint8_t> report = commandReport("Uhrzeit: 09:05\r\n");
    const uhid_event event = uhid::inputEvent(report);
    EXPECT_EQ(value(event.type), std::uint32_t{UHID_INPUT2});
    ASSERT_EQ(value(event.u.input2.size), report.size());
    EXPECT_TRUE(std::equal(report.begin(), report.end(), event.u.input2.data));

    // Ten bytes over the limit: the size has to state what was kept, not the length passed in.
    const std::vector<std::uint8_t> huge(UHID_DATA_MAX + 10, 0xAB);
    EXPECT_EQ(value(uhid::inputEvent(huge).u.input2.size), UHID_DATA_MAX);
}

TEST(UhidEvents, onlyOutputReportsReachTheModule)
{
    const std::vector<std::uint8_t> report = commandReport("#prt");
    EXPECT_EQ(uhid::outputReport(outputEvent(report, UHID_OUTPUT_REPORT)), report);
    EXPECT_FALSE(uhid::outputReport(outputEvent(report, UHID_FEATURE_REPORT)));
    // The payload stays a valid output report and just the event type changes, so the type alone
    // must cause the rejection.
    for (const std::uint32_t type : {UHID_START, UHID_OPEN, UHID_CLOSE, UHID_GET_REPORT}) {
        uhid_event event = outputEvent(report, UHID_OUTPUT_REPORT);
        event.type = type;
        EXPECT_FALSE(uhid::outputReport(event)) << "event type " << type;
    }
}

TEST(UhidEvents, reportRequestsAreRefusedUnderTheirOwnId)
{
    // The kernel matches a reply to its waiting request by id, so the refusal must repeat it. The
    // two requests use different ids, 7 and 9, and each needs the reply type of its own kind.
    uhid_event get{};
    get.type = UHID_GET_REPORT;
    get.u.get_report.id = 7;
    const auto getReply = uhid::reportRequestRefusal(get);
    ASSERT_TRUE(getReply);
    EXPECT_EQ(value(getReply->type), std::uint32_t{UHID_GET_REPORT_REPLY});
    EXPECT_EQ(value(getReply->u.get_report_reply.id), 7u);
    EXPECT_EQ(value(getReply->u.get_report_reply.err), EIO);

    uhid_event set{};
    set.type = UHID_SET_REPORT;
    set.u.set_report.id = 9;
    const auto setReply = uhid::reportRequestRefusal(set);
    ASSERT_TRUE(setReply);
    EXPECT_EQ(value(setReply->type), std::uint32_t{UHID_SET_REPORT_REPLY});
    EXPECT_EQ(value(setReply->u.set_report_reply.id), 9u);
    EXPECT_EQ(value(setReply->u.set_report_reply.err), EIO);

    // Events that ask for no reply must produce none, even when they carry a report.
    EXPECT_FALSE(
        uhid::reportRequestRefusal(outputEvent(commandReport("#prt"), UHID_OUTPUT_REPORT)));
    uhid_event open{};
    open.type = UHID_OPEN;
    EXPECT_FALSE(uhid::reportRequestRefusal(open));
}

// The module's answers travel in input reports of the length the descriptor declares.
TEST(UhidEvents, moduleAnswersFitTheDescribedInputReport)
{
    const std::vector<std::uint8_t> descriptor = uhid::reportDescriptor();
    const auto lengths = linkpanel::parseReportDescriptor(descriptor.data(), descriptor.size());
    ASSERT_TRUE(lengths.has_value());

    MasterModule module({});
    const auto command =
        uhid::outputReport(outputEvent(commandReport("#dat 01.03.24"), UHID_OUTPUT_REPORT));
    ASSERT_TRUE(command);
    const auto answers = module.onOutputReport(*command);
    // Without this check an empty list would skip the loop and the test would pass with nothing
    // compared.
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers) {
        const uhid_event event = uhid::inputEvent(answer);
        EXPECT_EQ(value(event.u.input2.size), lengths->input);
        EXPECT_EQ(value(event.u.input2.data[0]), MasterModule::kReportId);
    }
    // Shows that the command arrived intact: the module took over the text after "#dat ".
    EXPECT_EQ(module.date(), "01.03.24");
}
