/*
 * Checks the conversions from a module's answer line to the text and numbers shown for it. Literal
 * lines or raw channel counts go straight into a function and the result is compared, so the tests
 * share no state and can run in any order. Taken together they follow an answer's path: the value
 * part is cut out of the line, digits are read from it, and a raw count becomes millivolts in text
 * or in tenths.
 */
#include "answertext.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

namespace polling {
namespace {

TEST(AnswerText, valueTextFollowsTheFirstColonBlank)
{
    EXPECT_EQ(valueText("Modul 1: 1,0,512,0,1023"), "1,0,512,0,1023");
    EXPECT_EQ(valueText("Chip-Temp: 23 C: ok"), "23 C: ok");
    EXPECT_EQ(valueText("Modul 1:1,0"), "odul 1:1,0") << "no blank after the colon";
    EXPECT_EQ(valueText("Send: "), "");
    EXPECT_EQ(valueText("X"), "");
    EXPECT_EQ(valueText(""), "");
}

TEST(AnswerText, rssiTextLiesBetweenParenthesisAndPercent)
{
    EXPECT_EQ(rssiText("RSSI -61 dBm (57%)"), "57");
    EXPECT_EQ(rssiText("RSSI 57%"), "RSSI 57") << "no parenthesis: from the line's start";
    EXPECT_EQ(rssiText("RSSI (57)"), "") << "no percent sign";
    EXPECT_EQ(rssiText("RSSI 9% (57%)"), "57") << "the first percent after the parenthesis";
}

// Bad input gives a number, not an error: a sign, a tab or a letter in front yields 0, and a value
// too large for int stops at the int maximum.
TEST(AnswerText, numberOfReadsLeadingDigitsAfterBlanks)
{
    struct Row
    {
        const char* text;
        int number;
    };
    for (const Row& row : {Row{"512", 512}, Row{"  42 mV", 42}, Row{"7,8", 7}, Row{"", 0},
                           Row{"abc", 0}, Row{"-5", 0}, Row{" \t5", 0}, Row{"0012", 12},
                           Row{"99999999999999999999", std::numeric_limits<int>::max()}})
        EXPECT_EQ(numberOf(row.text), row.number) << '"' << row.text << '"';
}

// The value is raw * reference / 1024, so 32 * 2440 / 1024 = 76.25 shows as 76,3. Raw counts above
// 1023 are not clamped, and the hex part has at least three digits.
TEST(AnswerText, channelTextRoundsTiesAwayFromZero)
{
    struct Row
    {
        int raw;
        const char* separator;
        const char* text;
    };
    for (const Row& row : {
             Row{512, ",", "1220,0 mV\r(0x200)"},
             Row{0, ",", "0,0 mV\r(0x000)"},
             Row{1023, ",", "2437,6 mV\r(0x3FF)"},
             Row{32, ",", "76,3 mV\r(0x020)"}, // 76.25: printf would give 76.2
             Row{1, ",", "2,4 mV\r(0x001)"},
             Row{96, ",", "228,8 mV\r(0x060)"}, // 228.75
             Row{4096, ",", "9760,0 mV\r(0x1000)"},
             Row{512, ".", "1220.0 mV\r(0x200)"},
         })
        EXPECT_EQ(channelText(row.raw, 2440, row.separator), row.text) << row.raw;
}

TEST(AnswerText, millivoltTenthsAreTheNumberTheTextShows)
{
    struct Row
    {
        int raw;
        int reference;
        long long tenths;
    };
    for (const Row& row : {
             Row{512, 2440, 12200},
             Row{0, 2440, 0},
             Row{1023, 3300, 32968}, // 3296.777…
             Row{32, 2440, 763},     // 76.25: a tie, away from zero
             Row{96, 2440, 2288},    // 228.75
             Row{1, 3300, 32},       // 3.22…
             Row{4096, 2440, 97600},
         }) {
        EXPECT_EQ(millivoltTenths(row.raw, row.reference), row.tenths) << row.raw;
        // Rebuilding the text from the whole tenths, 763 to "76" and "3", ties both functions to
        // the same rounding.
        const std::string text =
            std::to_string(row.tenths / 10) + "." + std::to_string(row.tenths % 10);
        EXPECT_EQ(millivoltText(row.raw, row.reference, "."), text) << row.raw;
    }
}

TEST(AnswerText, signedNumberTextKeepsSignAndFraction)
{
    struct Row
    {
        const char* text;
        std::optional<std::string> number;
    };
    // The literal is split after \xB0 because C is a hex digit and would otherwise be read as part
    // of the escape.
    for (const Row& row : {Row{"27 \xB0"
                               "C",
                               "27"},
                           Row{" -4 C", "-4"}, Row{"21,5 C", "21.5"}, Row{"21.5", "21.5"},
                           Row{"3.", "3"}, Row{"-", std::nullopt}, Row{"C", std::nullopt},
                           Row{"", std::nullopt}, Row{"--3", std::nullopt}})
        EXPECT_EQ(signedNumberText(row.text), row.number) << '"' << row.text << '"';
}

} // namespace
} // namespace polling
