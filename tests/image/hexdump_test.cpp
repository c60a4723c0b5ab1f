/*
 * Tests readHexDump, which reads one hexadecimal number a line and writes its low byte into an
 * ImageBuffer from address 0 on, with 0xFF for an empty line. It stops at the first line that is
 * no number and returns the error text with the count of lines already stored. A table covers
 * single lines and line ends, further tests the length limits, and the last one feeds it random
 * text.
 */
#include "hexdump.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace pageflash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A value that no case of the table writes, so a byte stored by mistake shows up.
constexpr std::uint8_t kUntouched = 0x33;

struct DumpCase
{
    // Also used as the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string text;
    Bytes bytes; // the data bytes written, from address 0
    std::string error;
};

// gtest finds this by its name and signature and uses it to print the parameter.
void PrintTo(const DumpCase& c, std::ostream* out)
{
    *out << c.name;
}

class HexDump : public testing::TestWithParam<DumpCase>
{
};

TEST_P(HexDump, writesOneByteALineUntilTheFirstBadLine)
{
    const DumpCase& c = GetParam();
    ImageBuffer buffer;
    std::fill(buffer.bytes().begin(), buffer.bytes().end(), kUntouched);
    const HexDumpResult result = readHexDump(c.text, buffer);
    EXPECT_EQ(result.error, c.error);
    // The bad line itself is not counted, so linesRead is also the number of bytes written.
    EXPECT_EQ(result.linesRead, c.bytes.size());
    EXPECT_EQ(Bytes(buffer.bytes().begin(), buffer.bytes().begin() + c.bytes.size()), c.bytes);
    // Runs to the end of the image file and so includes the checksum, which reading a dump must
    // leave alone.
    for (std::size_t k = c.bytes.size(); k < kImageFileSize; ++k)
        ASSERT_EQ(buffer.bytes()[k], kUntouched) << "position " << k;
}

std::string conversionError(const std::string& line)
{
    return "'$" + line + "' ist kein gültiger Integerwert";
}

// CR is dropped only right before LF; anywhere else it makes the line invalid. The byte 0x1A ends
// the text, even inside a line. The literals are split behind it because the digits that follow
// would otherwise become part of the escape. Values up to FFFFFFFF are numbers, of which the low
// eight bits count: 1FF gives FF and 100 gives 00. Bytes above 7F appear in the error as the UTF-8
// form of the character with that code, so E4 becomes ä.
INSTANTIATE_TEST_SUITE_P(
    Dumps, HexDump,
    testing::Values(
        DumpCase{"zeroEmptyFf", "0\n\nff", {0x00, 0xFF, 0xFF}, ""},
        DumpCase{"crBeforeLfIsDropped", "0\r\n\r\nff\r\n", {0x00, 0xFF, 0xFF}, ""},
        DumpCase{"finalLfStartsNoFurtherLine", "0\n\n", {0x00, 0xFF}, ""},
        DumpCase{"lfAloneIsOneEmptyLine", "\n", {0xFF}, ""},
        DumpCase{"emptyTextHasNoLines", "", {}, ""},
        DumpCase{"ctrlZEndsTheText",
                 "12\n\x1A"
                 "34\n",
                 {0x12},
                 ""},
        DumpCase{"ctrlZInsideALineEndsItThere",
                 "12\n3\x1A"
                 "4\n",
                 {0x12, 0x03},
                 ""},
        DumpCase{"lowEightBitsCount", "1FF\nFFFFFFFF\n100", {0xFF, 0xFF, 0x00}, ""},
        DumpCase{"bothCasesAndLeadingZeros", "ab\nAb\n000000000001", {0xAB, 0xAB, 0x01}, ""},
        DumpCase{"blankBeforeTheNumber", " 1A", {}, conversionError(" 1A")},
        DumpCase{"blankAfterTheNumber", "1A \n", {}, conversionError("1A ")},
        DumpCase{"prefix", "0x1A", {}, conversionError("0x1A")},
        DumpCase{"dollarPrefix", "$1A", {}, conversionError("$1A")},
        DumpCase{"sign", "+1", {}, conversionError("+1")},
        DumpCase{"aboveFfffffff", "100000000", {}, conversionError("100000000")},
        DumpCase{"eightBitLineIsShownAsUtf8", "\xE4\x80\n", {}, conversionError("ä\u0080")},
        DumpCase{"crWithoutLfStaysInTheLine", "1\r2\n", {}, conversionError("1\r2")},
        DumpCase{"crAtTheEndOfTheTextStaysInTheLine", "7\n8\r", {0x07}, conversionError("8\r")},
        DumpCase{
            "badLineKeepsTheBytesBefore", "10\n20\n-1\n40\n", {0x10, 0x20}, conversionError("-1")}),
    [](const testing::TestParamInfo<DumpCase>& info) { return info.param.name; });

TEST(HexDumpLength, linesPastTheImageDataAreNotRead)
{
    std::string text;
    // Both line ends alternate. Even positions get 5A and odd ones A5, which is why the last data
    // byte is expected to be A5.
    for (std::size_t i = 0; i < kImageDataSize; ++i)
        text += i % 2 ? "a5\n" : "5a\r\n";
    ImageBuffer buffer;
    std::fill(buffer.bytes().begin(), buffer.bytes().end(), kUntouched);
    // The first line added here would be an error if it were read, and the second would change the
    // byte behind the data.
    const HexDumpResult result = readHexDump(text + "no number\n77\n", buffer);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.linesRead, kImageDataSize);
    EXPECT_EQ(buffer.bytes()[0], 0x5A);
    EXPECT_EQ(buffer.bytes()[kImageDataSize - 1], 0xA5);
    EXPECT_EQ(buffer.bytes()[kImageDataSize], kUntouched);
    EXPECT_EQ(buffer.storedChecksum(), 0x33333333u);
}

TEST(HexDumpLength, aLineLongerThanANumberCanBeIsAConversionErrorShownCut)
{
    const std::string longest(kMaxHexLineLength, '0');
    ImageBuffer buffer;
    // The 1 makes the line one character too long. The error shows the first kMaxHexLineLength
    // characters and puts dots for the rest.
    HexDumpResult result = readHexDump("7\n" + longest + "1\n", buffer);
    EXPECT_EQ(result.error, "'$" + longest + "...' ist kein gültiger Integerwert");
    EXPECT_EQ(result.linesRead, 1u);
    // One character less is still a number, leading zeros and all.
    result = readHexDump("7\n" + longest.substr(1) + "1\r\n", buffer);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(buffer.bytes()[1], 0x01);
}

TEST(HexDumpLength, theReadLimitHoldsEveryLineOfTheLongestLength)
{
    // A reader that stops at the limit still gives every used line of a valid dump.
    const std::string line = std::string(kMaxHexLineLength - 1, '0') + "1\r\n";
    std::string text;
    // Adds whole lines only, so the text never ends in the middle of a number.
    while (text.size() + line.size() <= kHexDumpReadLimit)
        text += line;
    const std::size_t completeLines = text.size() / line.size();
    ASSERT_GE(completeLines, kImageDataSize);
    ImageBuffer buffer;
    const HexDumpResult result = readHexDump(text.substr(0, kHexDumpReadLimit), buffer);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.linesRead, kImageDataSize);
}

TEST(HexDumpLength, lastLineOfTheImageDataIsStillChecked)
{
    // All lines but the last are valid, so the g falls on the last data byte: reading must not end
    // before that line is checked.
    const std::string text = [] {
        std::string lines;
        for (std::size_t i = 0; i + 1 < kImageDataSize; ++i)
            lines += "1\n";
        return lines + "g\n";
    }();
    ImageBuffer buffer;
    const HexDumpResult result = readHexDump(text, buffer);
    EXPECT_EQ(result.error, conversionError("g"));
    EXPECT_EQ(result.linesRead, kImageDataSize - 1);
}

TEST(HexDumpBadInput, anyTextReadsWithoutHarm)
{
    // Characters a dump is made of, far more often than chance, and any byte now and then.
    const std::string alphabet = "0123456789abcdefABCDEF\n\n\n\r \x1Axg-+$";
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(5);
    // Both bounds are included, so four indexes lie beyond the alphabet and stand for a random
    // byte. With its 33 characters that is 4 picks in 37.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() + 3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 4000);
    ImageBuffer buffer;
    for (int round = 0; round < 2000; ++round) {
        std::string text(length(random), '\0');
        for (char& c : text) {
            const std::size_t i = pick(random);
            c = i < alphabet.size() ? alphabet[i] : static_cast<char>(byte(random));
        }
        const HexDumpResult result = readHexDump(text, buffer);
        ASSERT_LE(result.linesRead, kImageDataSize);
        if (!result.error.empty()) {
            ASSERT_TRUE(result.error.starts_with("'$")) << result.error;
            ASSERT_TRUE(result.error.ends_with("' ist kein gültiger Integerwert")) << result.error;
        }
    }
}

} // namespace
} // namespace pageflash
