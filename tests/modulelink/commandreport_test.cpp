/*
 * Checks, byte for byte, the report built from a command text and a report length, and the texts
 * of the clock and date commands. The report cases are table rows run through one parameterised
 * test.
 */
#include "commandreport.h"
#include "modulecommands.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

// The expected report is 1 + text + zeros bytes long: "#prt" with 60 zeros gives 65.
std::vector<std::uint8_t> bytes(std::uint8_t id, const std::string& text, std::size_t zeros)
{
    std::vector<std::uint8_t> report(1 + text.size() + zeros, 0);
    report[0] = id;
    std::copy(text.begin(), text.end(), report.begin() + 1);
    return report;
}

struct ReportCase
{
    const char* name;
    std::string text;
    std::size_t reportLength;
    std::vector<std::uint8_t> expected;
};

class CommandReport : public testing::TestWithParam<ReportCase>
{
};

TEST_P(CommandReport, isIdTextAndZeros)
{
    const ReportCase& c = GetParam();
    EXPECT_EQ(buildCommandReport(c.text, c.reportLength), c.expected);
}

// With the id in front, 56 characters fill a report of 57 bytes exactly; in one of 80 bytes 23
// zeros remain.
const std::string k56(56, 'a');

// A cut text loses its end, as the id takes one byte: length 9 leaves 8 characters, "#clk 09:".
// The case names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CommandReport,
    testing::Values(ReportCase{"shortTextIsZeroFilled", "#prt", 65, bytes(1, "#prt", 60)},
                    ReportCase{"emptyTextIsIdAndZeros", "", 65, bytes(1, "", 64)},
                    ReportCase{"longestTextFillsTheUsualBuffer", k56, 57, bytes(1, k56, 0)},
                    ReportCase{"textIsCutToTheReportLength", "#clk 09:05", 9,
                               bytes(1, "#clk 09:", 0)},
                    ReportCase{"longReportGetsZerosToItsEnd", k56, 80, bytes(1, k56, 23)},
                    ReportCase{"reportOfOneByteIsTheIdOnly", "#prt", 1, bytes(1, "", 0)},
                    ReportCase{"unknownLengthGivesNoBytes", "#prt", 0, {}}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

TEST(ModuleCommands, clockAndDateHaveTwoDigitFields)
{
    EXPECT_EQ(clockCommandText(9, 5), "#clk 09:05");
    EXPECT_EQ(clockCommandText(0, 0), "#clk 00:00");
    EXPECT_EQ(clockCommandText(23, 59), "#clk 23:59");
    EXPECT_EQ(dateCommandText(2024, 3, 1), "#dat 01.03.24");
    EXPECT_EQ(dateCommandText(2000, 1, 5), "#dat 05.01.00");
    EXPECT_EQ(dateCommandText(1999, 12, 31), "#dat 31.12.99");
}

} // namespace
} // namespace linkpanel
