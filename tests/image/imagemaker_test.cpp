/*
 * Checks that MakeImage turns a text dump with one hex byte per line into a scrambled image with a
 * checksum behind the data. Successful results are loaded into a second ImageBuffer, so builder
 * and loader have to agree on the format. The failing cases check the error text, the empty result
 * and what the buffer keeps. The last test mixes both outcomes with pseudo-random dumps.
 */
#include "imagefile.h"
#include "imagemaker.h"
#include "scramble.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace pageflash {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string dumpOf(const Bytes& values)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t v : values) {
        text += kDigits[v >> 4];
        text += kDigits[v & 0x0F];
        text += "\r\n";
    }
    return text;
}

TEST(MakeImage, scramblesTheDumpAndAppendsTheChecksumSoTheImageLoadsAsValid)
{
    Bytes values(kImageDataSize);
    // i * 13 repeats after 256 bytes; adding i / 512 shifts the pattern by one for each further
    // 512 bytes, so a misplaced block would show up.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>(i * 13 + i / 512);
    ImageBuffer buffer;
    const MakeImageResult result = MakeImage(buffer, dumpOf(values));
    ASSERT_TRUE(result.ok()) << result.error;
    ASSERT_EQ(result.imageFile.size(), kImageFileSize);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kImageDataSize; ++i) {
        ASSERT_EQ(result.imageFile[i], scramble(values[i])) << "byte " << i;
        sum += result.imageFile[i];
    }
    // The sum runs over the scrambled bytes, not the plain ones, and is stored low byte first:
    // 0x012345 would be kept as 45 23 01 00.
    EXPECT_EQ(result.imageFile[kImageDataSize], static_cast<std::uint8_t>(sum));
    EXPECT_EQ(result.imageFile[kImageDataSize + 1], static_cast<std::uint8_t>(sum >> 8));
    EXPECT_EQ(result.imageFile[kImageDataSize + 2], static_cast<std::uint8_t>(sum >> 16));
    EXPECT_EQ(result.imageFile[kImageDataSize + 3], 0);
    EXPECT_TRUE(
        std::equal(result.imageFile.begin(), result.imageFile.end(), buffer.imageFile().begin()));

    ImageBuffer loaded;
    EXPECT_TRUE(LoadImage(loaded, result.imageFile, FileRead::Complete, false).valid);
}

TEST(MakeImage, shortDumpScramblesWhatTheBufferHeldAfterIt)
{
    ImageBuffer buffer;
    std::fill(buffer.bytes().begin(), buffer.bytes().end(), 0x21);
    const MakeImageResult result = MakeImage(buffer, "\n7\n");
    ASSERT_TRUE(result.ok()) << result.error;
    // The empty first line counts as a byte and gives 0xFF, the single digit gives 0x07. Bytes
    // without a line keep their old contents but are still scrambled and summed.
    EXPECT_EQ(result.imageFile[0], scramble(0xFF));
    EXPECT_EQ(result.imageFile[1], scramble(0x07));
    for (std::size_t i = 2; i < kImageDataSize; ++i)
        ASSERT_EQ(result.imageFile[i], scramble(0x21)) << "byte " << i;
    ImageBuffer loaded;
    EXPECT_TRUE(LoadImage(loaded, result.imageFile, FileRead::Complete, false).valid);
    EXPECT_EQ(buffer.bytes()[kImageFileSize], 0x21) << "nothing beyond the image is written";
}

TEST(MakeImage, badLineStopsTheBuildWithThePlainBytesBeforeIt)
{
    ImageBuffer buffer;
    std::fill(buffer.bytes().begin(), buffer.bytes().end(), 0x21);
    const MakeImageResult result = MakeImage(buffer, "10\n20\n0x30\n40\n");
    EXPECT_FALSE(result.ok());
    // The line is converted with a "$" put in front, so the text 0x30 fails as $0x30.
    EXPECT_EQ(result.error, "'$0x30' ist kein gültiger Integerwert");
    EXPECT_TRUE(result.imageFile.empty());
    EXPECT_EQ(buffer.bytes()[0], 0x10);
    EXPECT_EQ(buffer.bytes()[1], 0x20);
    // The range takes in the checksum bytes too: after a bad line nothing is scrambled or summed.
    for (std::size_t i = 2; i < kImageFileSize; ++i)
        ASSERT_EQ(buffer.bytes()[i], 0x21) << "byte " << i;
}

TEST(MakeImageBadInput, anyDumpEitherBuildsAValidImageOrFailsWithTheConversionError)
{
    const std::string alphabet = "0123456789abcdefABCDEF\n\n\n\n\r";
    std::mt19937 random(3);
    // The upper bound is inclusive, so 28 outcomes for 27 characters: the extra one picks a random
    // byte. Four line feeds keep the lines short enough for some to convert.
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size());
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<std::size_t> length(0, 3000);
    // Shared by all rounds, so a dump also meets what earlier ones left behind.
    ImageBuffer buffer;
    for (int round = 0; round < 500; ++round) {
        std::string text(length(random), '\0');
        for (char& c : text) {
            const std::size_t i = pick(random);
            c = i < alphabet.size() ? alphabet[i] : static_cast<char>(byte(random));
        }
        const MakeImageResult result = MakeImage(buffer, text);
        if (result.ok()) {
            ImageBuffer loaded;
            ASSERT_TRUE(LoadImage(loaded, result.imageFile, FileRead::Complete, false).valid);
        } else {
            ASSERT_TRUE(result.imageFile.empty());
            ASSERT_TRUE(result.error.ends_with("' ist kein gültiger Integerwert"));
        }
    }
}

} // namespace
} // namespace pageflash
