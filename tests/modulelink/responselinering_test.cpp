/*
 * Checks how a ring of text lines cuts raw report bytes into lines ended by CR, and how its
 * indices and counters behave when lines are taken, discarded or overflow. Text goes in through
 * feed() or appendReport() and comes out through takeAll(), which drains the ring. A table drives
 * the framing rules, while separate tests cover overflow, wrap-around and the two ways of
 * emptying. A long random run at the end checks that indices, countdown and line lengths stay in
 * range whatever arrives.
 */
#include "responselinering.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

void feed(ResponseLineRing& ring, const std::string& report)
{
    ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
}

// Takes every waiting line, oldest first.
std::vector<std::string> takeAll(ResponseLineRing& ring)
{
    std::vector<std::string> lines;
    while (ring.pending()) {
        // The text is copied into a string before take() moves on, so the result does not depend
        // on what becomes of the slot.
        lines.emplace_back(ring.peek());
        ring.take();
    }
    return lines;
}

struct FramingCase
{
    const char* name;
    std::vector<std::string> reports;
    std::vector<std::string> finished;
    std::string unfinished;
    // In these rows it is 5 when the last report left text waiting for its CR, and 0 when it ended
    // its line or brought no text.
    int countdown;
};

class Framing : public testing::TestWithParam<FramingCase>
{
};

TEST_P(Framing, cutsReportTextIntoLines)
{
    const FramingCase& c = GetParam();
    ResponseLineRing ring;
    for (const std::string& report : c.reports)
        feed(ring, report);
    EXPECT_EQ(ring.partialLineCountdown(), c.countdown);
    EXPECT_EQ(takeAll(ring), c.finished);
    // With all finished lines taken, peek() shows the line still being assembled.
    EXPECT_EQ(ring.peek(), c.unfinished);
}

// Six characters over the limit of 64; the rows expect them to vanish and not to open the next
// line.
const std::string k70(70, 'x');

// In the row across two reports, 40 'a' leave room for 24 'b', and the other 16 are dropped. The
// NUL row gives its length of 4 because a plain literal would end at the NUL; 'Y' and the CR
// behind it must not count, so "X" stays unfinished.
INSTANTIATE_TEST_SUITE_P(
    Reports, Framing,
    testing::Values(
        FramingCase{"crLfEndsLine", {"OK\r\n"}, {"OK"}, "", 0},
        FramingCase{"lineContinuesOverReports", {"AB", "C\r"}, {"ABC"}, "", 0},
        FramingCase{"textWithoutCrWaits", {"AB"}, {}, "AB", 5},
        FramingCase{"twoCrsGiveTwoEmptyLines", {"\r\r"}, {"", ""}, "", 0},
        FramingCase{"nulEndsReportText", {std::string("X\0Y\r", 4)}, {}, "X", 5},
        FramingCase{"lfIsDroppedEverywhere", {"\nA\nB\n\r\n"}, {"AB"}, "", 0},
        FramingCase{"lineLongerThan64IsCut", {k70 + "\r"}, {std::string(64, 'x')}, "", 0},
        FramingCase{"cutAlsoAppliesAcrossReports",
                    {std::string(40, 'a'), std::string(40, 'b') + "\r"},
                    {std::string(40, 'a') + std::string(24, 'b')},
                    "",
                    0},
        FramingCase{"restAfterLastCrStartsNextLine", {"A\rBC"}, {"A"}, "BC", 5},
        FramingCase{"emptyReportStopsCountdown", {"AB", ""}, {}, "AB", 0},
        FramingCase{
            "reportStartingWithNulStopsCountdown", {"AB", std::string("\0C", 2)}, {}, "AB", 0},
        FramingCase{"controlAndHighBytesAreKept", {"\x01\xe4\xff\r"}, {"\x01\xe4\xff"}, "", 0}),
    [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

TEST(ResponseLineRing, byteByByteAndBulkDeliveryAgree)
{
    // Two ordinary lines, one that is cut and a rest without CR, so both ways of delivery meet
    // each of these cases.
    const std::string stream = "#clk 09:05\r\nModul 1: 1,0,12,345,678\r\n" + k70 + "\r\nRSSI";
    ResponseLineRing bulk;
    feed(bulk, stream);
    ResponseLineRing bytewise;
    for (char c : stream)
        feed(bytewise, std::string(1, c));
    EXPECT_EQ(takeAll(bytewise), takeAll(bulk));
    EXPECT_EQ(bytewise.peek(), bulk.peek());
}

// The write index steps modulo 32, so the 32nd finished line brings it back onto the read index,
// which reads as empty. At most 31 lines can wait, and one more loses them all.
TEST(ResponseLineRing, thirtyTwoLinesBeforeAnyIsTakenLeaveTheRingEmpty)
{
    ResponseLineRing ring;
    for (int i = 0; i < 31; ++i)
        feed(ring, "line" + std::to_string(i) + "\r");
    EXPECT_EQ(takeAll(ring).size(), 31u) << "31 lines still fit";

    ResponseLineRing full;
    for (int i = 0; i < 32; ++i)
        feed(full, "line" + std::to_string(i) + "\r");
    EXPECT_FALSE(full.pending());
    feed(full, "line32\r");
    EXPECT_EQ(takeAll(full), std::vector<std::string>{"line32"});
}

TEST(ResponseLineRing, discardAllKeepsTheLineBeingAssembled)
{
    ResponseLineRing ring;
    feed(ring, "one\rtwo\rthr");
    ring.discardAll();
    EXPECT_FALSE(ring.pending());
    feed(ring, "ee\r");
    EXPECT_EQ(takeAll(ring), std::vector<std::string>{"three"});
}

// The countdown of 5 comes from the unfinished "two": reset() clears that text but leaves the
// countdown and the reply wait counter as they were.
TEST(ResponseLineRing, resetEmptiesSlotsAndIndicesButKeepsCounters)
{
    ResponseLineRing ring;
    feed(ring, "one\rtwo");
    ring.setReplyWaitCounter(3);
    ring.reset();
    EXPECT_FALSE(ring.pending());
    EXPECT_EQ(ring.writeIndex(), 0);
    EXPECT_EQ(ring.readIndex(), 0);
    for (int i = 0; i < ResponseLineRing::kSlotCount; ++i)
        EXPECT_TRUE(ring.slotText(i).empty()) << "slot " << i;
    EXPECT_EQ(ring.replyWaitCounter(), 3);
    EXPECT_EQ(ring.partialLineCountdown(), 5);
}

TEST(ResponseLineRing, indicesWrapAroundModulo32)
{
    ResponseLineRing ring;
    for (int i = 0; i < 40; ++i) {
        feed(ring, std::to_string(i) + "\r");
        ASSERT_EQ(takeAll(ring), std::vector<std::string>{std::to_string(i)});
    }
    EXPECT_EQ(ring.writeIndex(), 40 % 32);
    EXPECT_EQ(ring.readIndex(), 40 % 32);
}

TEST(ResponseLineRing, anyBytesInAnyReportSizeKeepTheRingConsistent)
{
    // The fixed seed repeats the same sequence on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(0, 200);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> action(0, 99);
    ResponseLineRing ring;
    for (int report = 0; report < 20000; ++report) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size(random)));
        for (std::uint8_t& b : bytes) {
            // Line ends and NULs far more often than chance, so every path is taken.
            const int pick = byte(random);
            // Picks 0 to 15 give a CR, 16 to 19 an LF, 20 and 21 a NUL; the rest draw a fresh
            // byte, which may be one of these again.
            b = pick < 16 ? 0x0D : pick < 20 ? 0x0A : pick < 22 ? 0x00 : byte(random);
        }
        ring.appendReport(bytes.data(), bytes.size());
        // About 30 in 100 rounds drain the ring, 2 discard and 1 resets; the others let lines pile
        // up, so overflow is reached too.
        const int next = action(random);
        if (next < 30)
            while (ring.pending())
                ring.take();
        else if (next < 32)
            ring.discardAll();
        else if (next < 33)
            ring.reset();

        ASSERT_GE(ring.writeIndex(), 0);
        ASSERT_LT(ring.writeIndex(), ResponseLineRing::kSlotCount);
        ASSERT_GE(ring.readIndex(), 0);
        ASSERT_LT(ring.readIndex(), ResponseLineRing::kSlotCount);
        ASSERT_TRUE(ring.partialLineCountdown() == 0 || ring.partialLineCountdown() == 5);
        for (int i = 0; i < ResponseLineRing::kSlotCount; ++i)
            ASSERT_LE(ring.slotText(i).size(), std::size_t{ResponseLineRing::kMaxLineLength});
    }
}

} // namespace
} // namespace linkpanel
