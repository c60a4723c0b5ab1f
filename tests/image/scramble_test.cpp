/*
 * Checks the byte mapping used for images: scramble and descramble have to be inverses, single
 * plain bits may change only one scrambled bit, and isScrambleTable has to refuse tables that
 * break the rules.
 */
#include "scramble.h"

#include <bit>
#include <gtest/gtest.h>
#include <set>

namespace pageflash {
namespace {

TEST(Scramble, scrambleAndDescrambleUndoEachOtherForAllBytes)
{
    std::set<int> scrambled;
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        EXPECT_EQ(descramble(scramble(byte)), byte) << value;
        EXPECT_EQ(scramble(descramble(byte)), byte) << value;
        scrambled.insert(scramble(byte));
    }
    EXPECT_EQ(scrambled.size(), 256u);
}

TEST(Scramble, eachPlainBitLandsOnExactlyOneScrambledBit)
{
    for (int bit = 0; bit < 8; ++bit) {
        // The XOR removes what scramble(0) sets by itself: 0x52 ^ 0x5A is 0x08, so plain bit 0
        // lands on scrambled bit 3.
        const auto flipped = static_cast<std::uint8_t>(scramble(0) ^ scramble(1 << bit));
        EXPECT_EQ(std::popcount(flipped), 1) << "bit " << bit;
    }
}

// Images already made and the bootloader depend on the table: a change must show up here.
TEST(Scramble, tableGivesTheAgreedMapping)
{
    EXPECT_EQ(scramble(0x00), 0x52);
    EXPECT_EQ(scramble(0xFF), 0xAD);
    EXPECT_EQ(scramble(0x01), 0x5A);
    EXPECT_EQ(scramble(0x66), 0x61);
    EXPECT_EQ(descramble(0xFF), 0xB3);
    EXPECT_EQ(descramble(0x52), 0x00);
}

TEST(Scramble, tableCheckRejectsBrokenTables)
{
    EXPECT_TRUE(isScrambleTable({0, 1, 2, 3, 4, 5, 6, 7}));
    // 0x17 is partner 7 together with the accepted flag 0x10; the partners may come in any order
    // as long as each occurs once.
    EXPECT_TRUE(isScrambleTable({0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10}));
    EXPECT_FALSE(isScrambleTable({0, 0, 2, 3, 4, 5, 6, 7})) << "partner used twice";
    EXPECT_FALSE(isScrambleTable({8, 1, 2, 3, 4, 5, 6, 7})) << "partner out of range";
    EXPECT_FALSE(isScrambleTable({0x20, 1, 2, 3, 4, 5, 6, 7})) << "unknown flag";
}

} // namespace
} // namespace pageflash
