#include "reportdescriptor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<ReportLengths> parse(const Bytes& descriptor)
{
    return parseReportDescriptor(descriptor.data(), descriptor.size());
}

// Vendor-defined page, report id 1, 64-byte input and 64-byte output report.
const Bytes kModule = {
    0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x01,       //   Report ID (1)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x01,       //   Usage (1)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x09, 0x01,       //   Usage (1)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
};

// The boot keyboard of the HID class definition's appendix: modifier byte, reserved byte and
// six key codes in, five LED bits and three padding bits out.
const Bytes kBootKeyboard = {
    0x05, 0x01, // Usage Page (Generic Desktop)
    0x09, 0x06, // Usage (Keyboard)
    0xA1, 0x01, // Collection (Application)
    0x75, 0x01, //   Report Size (1)
    0x95, 0x08, //   Report Count (8)
    0x05, 0x07, //   Usage Page (Key Codes)
    0x19, 0xE0, //   Usage Minimum (224)
    0x29, 0xE7, //   Usage Maximum (231)
    0x15, 0x00, //   Logical Minimum (0)
    0x25, 0x01, //   Logical Maximum (1)
    0x81, 0x02, //   Input (Data, Variable, Absolute): modifier byte
    0x95, 0x01, //   Report Count (1)
    0x75, 0x08, //   Report Size (8)
    0x81, 0x01, //   Input (Constant): reserved byte
    0x95, 0x05, //   Report Count (5)
    0x75, 0x01, //   Report Size (1)
    0x05, 0x08, //   Usage Page (LEDs)
    0x19, 0x01, //   Usage Minimum (1)
    0x29, 0x05, //   Usage Maximum (5)
    0x91, 0x02, //   Output (Data, Variable, Absolute): LED report
    0x95, 0x01, //   Report Count (1)
    0x75, 0x03, //   Report Size (3)
    0x91, 0x01, //   Output (Constant): LED report padding
    0x95, 0x06, //   Report Count (6)
    0x75, 0x08, //   Report Size (8)
    0x15, 0x00, //   Logical Minimum (0)
    0x25, 0x65, //   Logical Maximum (101)
    0x05, 0x07, //   Usage Page (Key Codes)
    0x19, 0x00, //   Usage Minimum (0)
    0x29, 0x65, //   Usage Maximum (101)
    0x81, 0x00, //   Input (Data, Array): key codes
    0xC0,       // End Collection
};

// Report id 2's output is longer than id 1's and comes in two items; id 3 is shorter again.
const Bytes kSeveralReportIds = {
    0x06, 0x00, 0xFF, // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x75, 0x08,       //   Report Size (8)
    0x85, 0x01,       //   Report ID (1)
    0x95, 0x10,       //   Report Count (16)
    0x91, 0x02,       //   Output
    0x95, 0x04,       //   Report Count (4)
    0x81, 0x02,       //   Input
    0x85, 0x02,       //   Report ID (2)
    0x95, 0x14,       //   Report Count (20)
    0x91, 0x02,       //   Output
    0x95, 0x0C,       //   Report Count (12)
    0x91, 0x02,       //   Output: report 2 now holds 32 bytes
    0x85, 0x03,       //   Report ID (3)
    0x95, 0x08,       //   Report Count (8)
    0x91, 0x02,       //   Output
    0xC0,             // End Collection
};

// Push keeps Report Size, Count and ID; the items after Pop belong to report 1 again.
const Bytes kPushPop = {
    0xA1, 0x01, // Collection (Application)
    0x85, 0x01, //   Report ID (1)
    0x75, 0x08, //   Report Size (8)
    0x95, 0x04, //   Report Count (4)
    0xA4,       //   Push
    0x85, 0x02, //   Report ID (2)
    0x95, 0x28, //   Report Count (40)
    0x91, 0x02, //   Output: report 2, 40 bytes
    0x75, 0x01, //   Report Size (1)
    0x95, 0x03, //   Report Count (3)
    0xB4,       //   Pop
    0x91, 0x02, //   Output: report 1, 4 bytes
    0x91, 0x02, //   Output: report 1, 8 bytes
    0x81, 0x02, //   Input: report 1, 4 bytes
    0xC0,       // End Collection
};

// The module's descriptor with two long items, one whose data look like a huge Report Count.
const Bytes kLongItems = {
    0x06, 0x00, 0xFF,                   // Usage Page (Vendor Defined 0xFF00)
    0xFE, 0x00, 0x10,                   // long item without data
    0x09, 0x01,                         // Usage (1)
    0xA1, 0x01,                         // Collection (Application)
    0x85, 0x01,                         //   Report ID (1)
    0x75, 0x08,                         //   Report Size (8)
    0x95, 0x40,                         //   Report Count (64)
    0xFE, 0x05, 0xF0, 0x97, 0xFF, 0xFF, //   long item, 5 data bytes
    0xFF, 0xFF,                         //
    0x81, 0x02,                         //   Input
    0x91, 0x02,                         //   Output
    0xC0,                               // End Collection
};

struct LengthsCase
{
    const char* name;
    Bytes descriptor;
    int input;
    int output;
    bool numbered;
};

std::ostream& operator<<(std::ostream& out, const LengthsCase& c)
{
    return out << c.name;
}

class ReportLengthsTest : public testing::TestWithParam<LengthsCase>
{
};

TEST_P(ReportLengthsTest, longestReportOfEachKindPlusReportIdByte)
{
    const LengthsCase& c = GetParam();
    const auto lengths = parse(c.descriptor);
    ASSERT_TRUE(lengths.has_value());
    EXPECT_EQ(lengths->input, c.input);
    EXPECT_EQ(lengths->output, c.output);
    EXPECT_EQ(lengths->numberedReports, c.numbered);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReportLengthsTest,
    testing::Values(
        LengthsCase{"module", kModule, 65, 65, true},
        LengthsCase{"bootKeyboard", kBootKeyboard, 9, 2, false},
        LengthsCase{"outputOnlyWithoutReportIds",
                    {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01,
                     0x91, 0x02, 0xC0},
                    0,
                    9,
                    false},
        LengthsCase{"longestReportIdWins", kSeveralReportIds, 5, 33, true},
        LengthsCase{"pushPopRestoresSizeCountAndId", kPushPop, 5, 41, true},
        LengthsCase{"longItemsAreSkipped", kLongItems, 65, 65, true},
        // 9 bits take 2 bytes.
        LengthsCase{"bitsRoundUpToBytes", {0x75, 0x01, 0x95, 0x09, 0x91, 0x02}, 0, 3, false},
        // Report Count 0x0100 little-endian, then 0x00000002 in four bytes.
        LengthsCase{
            "multiByteDataIsLittleEndian",
            {0x75, 0x08, 0x96, 0x00, 0x01, 0x91, 0x02, 0x97, 0x02, 0x00, 0x00, 0x00, 0x81, 0x02},
            3,
            257,
            false},
        // A 128-byte feature report next to the module's reports.
        LengthsCase{"featureReportsDoNotCount",
                    {0x85, 0x01, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x91, 0x02, 0x96, 0x80, 0x00,
                     0xB1, 0x02},
                    65,
                    65,
                    true},
        LengthsCase{"emptyDescriptor", {}, 0, 0, false},
        LengthsCase{"pushAsDeepAsTheKernelAllows", {0xA4, 0xA4, 0xA4, 0xA4}, 0, 0, false},
        LengthsCase{
            "collectionWithoutReports", {0xA1, 0x01, 0x75, 0x08, 0x95, 0x40, 0xC0}, 0, 0, false},
        // hidraw's 16384-byte buffer holds the report id and 16383 data bytes.
        LengthsCase{"largestReportHidrawTakes",
                    {0x75, 0x08, 0x96, 0xFF, 0x3F, 0x91, 0x02},
                    0,
                    16384,
                    false}),
    [](const testing::TestParamInfo<LengthsCase>& info) { return std::string(info.param.name); });

struct MalformedCase
{
    const char* name;
    Bytes descriptor;
};

std::ostream& operator<<(std::ostream& out, const MalformedCase& c)
{
    return out << c.name;
}

class MalformedDescriptorTest : public testing::TestWithParam<MalformedCase>
{
};

TEST_P(MalformedDescriptorTest, isRejected)
{
    EXPECT_FALSE(parse(GetParam().descriptor).has_value());
}

Bytes withoutLastByte(Bytes bytes)
{
    bytes.pop_back();
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, MalformedDescriptorTest,
    testing::Values(
        MalformedCase{"popWithoutPush", {0x75, 0x08, 0xB4, 0x95, 0x01, 0x91, 0x02}},
        MalformedCase{"pushDeeperThanTheKernelAllows", {0xA4, 0xA4, 0xA4, 0xA4, 0xA4}},
        MalformedCase{"missingEndCollection", withoutLastByte(kModule)},
        MalformedCase{"endCollectionWithoutCollection", {0x75, 0x08, 0x95, 0x01, 0x91, 0x02, 0xC0}},
        MalformedCase{"reportIdZero", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02}},
        MalformedCase{"reportIdOutOfRange", {0x86, 0x00, 0x01, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02}},
        MalformedCase{"hugeReportCount", {0x75, 0x08, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02}},
        MalformedCase{"hugeReportSizeAndCount",
                      {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}},
        MalformedCase{"oneByteMoreThanHidrawTakes",
                      {0x75, 0x08, 0x96, 0xFF, 0x3F, 0x91, 0x02, 0x95, 0x01, 0x91, 0x02}},
        MalformedCase{"truncatedLongItemData", {0xFE, 0x05, 0x10, 0x01, 0x02, 0x03}},
        MalformedCase{"truncatedLongItemHeader", {0x75, 0x08, 0xFE, 0x05}}),
    [](const testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// Every prefix of a flat descriptor: a cut inside an item is malformed, a cut between items
// leaves a shorter, valid descriptor.
TEST(ReportDescriptorTruncation, cutInsideAnItemIsMalformed)
{
    const Bytes flat = {
        0x75, 0x08,                   // Report Size (8)
        0x97, 0x40, 0x00, 0x00, 0x00, // Report Count (64), four data bytes
        0x91, 0x02,                   // Output
    };
    const std::vector<bool> validAt = {true,  false, true, false, false,
                                       false, false, true, false, true};
    ASSERT_EQ(validAt.size(), flat.size() + 1);
    for (std::size_t length = 0; length <= flat.size(); ++length) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
        // A copy of exactly this length, so a read past its end is caught by the sanitizers.
        const Bytes prefix(flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(length));
        const auto lengths = parse(prefix);
        ASSERT_EQ(lengths.has_value(), validAt[length]);
        if (lengths) {
            EXPECT_EQ(lengths->output, length == flat.size() ? 65 : 0);
            EXPECT_EQ(lengths->input, 0);
        }
    }
}

TEST(ReportDescriptorTruncation, everyPrefixOfRealDescriptorsIsRejectedOrSane)
{
    for (const Bytes* descriptor : {&kModule, &kBootKeyboard, &kPushPop, &kLongItems}) {
        const auto full = parse(*descriptor);
        ASSERT_TRUE(full.has_value());
        // Each has one collection, closed by its last byte; no data byte before it is 0xA1.
        const auto collectionEnd =
            std::find(descriptor->begin(), descriptor->end(), 0xA1) - descriptor->begin() + 2;
        for (std::size_t length = 0; length < descriptor->size(); ++length) {
            SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes");
            const Bytes prefix(descriptor->begin(),
                               descriptor->begin() + static_cast<std::ptrdiff_t>(length));
            const auto lengths = parse(prefix);
            if (static_cast<std::ptrdiff_t>(length) >= collectionEnd) {
                EXPECT_FALSE(lengths.has_value());
            }
            if (lengths) {
                EXPECT_LE(lengths->input, full->input);
                EXPECT_LE(lengths->output, full->output);
            }
        }
    }
}

} // namespace
} // namespace linkpanel
