/*
 * Feeds report text into a ResponseLineRing and checks what successive pumpTick calls give out and
 * leave behind, with the sequencer idle or busy. The helpers turn each tick's output into a short
 * string, so a whole run compares as one list. All state between ticks lives in the ring: pending
 * lines, the partial line's countdown and the reply wait counter. The last test compares
 * pumpIdle's answer, asked before a tick, with what that tick then changes.
 */
#include "outputpump.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace linkpanel {
namespace {

void feed(ResponseLineRing& ring, const std::string& report)
{
    ring.appendReport(reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
}

// One tick's output as "F:text" (finished line), "P:text" (partial line) or "-" (nothing).
std::string describe(const PumpOutput& output)
{
    switch (output.kind) {
    case PumpOutput::Kind::Nothing:
        return "-";
    case PumpOutput::Kind::FinishedLine:
        return "F:" + output.text;
    case PumpOutput::Kind::PartialLine:
        return "P:" + output.text;
    }
    // Reached only if kind holds none of the three enumerators; no expected list contains it, so
    // such a value fails the comparison.
    return "?";
}

// The ring carries its state from one call to the next, so a later run goes on where the earlier
// one stopped.
std::vector<std::string> run(ResponseLineRing& ring, int ticks, bool sequencerIdle)
{
    std::vector<std::string> outputs;
    for (int i = 0; i < ticks; ++i)
        outputs.push_back(describe(pumpTick(ring, sequencerIdle)));
    return outputs;
}

struct PumpCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::string report;
    bool sequencerIdle;
    // Its length also sets how many ticks are run, so the trailing "-" entries are what prove that
    // nothing more comes out.
    std::vector<std::string> ticks;
};

class Pump : public testing::TestWithParam<PumpCase>
{
};

TEST_P(Pump, showsLinesTickByTick)
{
    const PumpCase& c = GetParam();
    ResponseLineRing ring;
    feed(ring, c.report);
    EXPECT_EQ(run(ring, static_cast<int>(c.ticks.size()), c.sequencerIdle), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, Pump,
    testing::Values(
        PumpCase{"finishedLineAtNextTick", "OK\r\n", true, {"F:OK", "-", "-"}},
        PumpCase{"partialLineOnFifthTick", "AB", true, {"-", "-", "-", "-", "P:AB", "-"}},
        PumpCase{"oneLinePerTick", "1\r2\r3\r", true, {"F:1", "F:2", "F:3", "-"}},
        PumpCase{"emptyLinesAreShownToo", "\r\r", true, {"F:", "F:", "-"}},
        PumpCase{"countdownStartsAfterLastFinishedLine",
                 "A\rB",
                 true,
                 {"F:A", "-", "-", "-", "-", "P:B", "-"}},
        PumpCase{
            "busySequencerShowsNothing", "A\rB\rC", false, {"-", "-", "-", "-", "-", "-", "-"}}),
    [](const testing::TestParamInfo<PumpCase>& info) { return info.param.name; });

// The fifth tick gives out "AB" and clears it; had the text stayed in the slot, the last tick
// would show "F:ABC".
TEST(OutputPump, partialLineIsEmptiedSoItsContinuationIsALineOfItsOwn)
{
    ResponseLineRing ring;
    feed(ring, "AB");
    run(ring, 5, true);
    feed(ring, "C\r");
    EXPECT_EQ(run(ring, 1, true), std::vector<std::string>{"F:C"});
}

TEST(OutputPump, partialLineRunningOutWhileBusyIsDroppedUnseen)
{
    ResponseLineRing ring;
    feed(ring, "AB");
    // The countdown runs under a busy sequencer too: at the fifth tick "AB" is discarded instead
    // of shown.
    EXPECT_EQ(run(ring, 5, false), std::vector<std::string>(5, "-"));
    EXPECT_TRUE(ring.peek().empty());
    EXPECT_EQ(ring.partialLineCountdown(), 0);
}

TEST(OutputPump, busySequencerLeavesFinishedLinesForIt)
{
    ResponseLineRing ring;
    feed(ring, "Modul 1: 1,0,1,2,3\r");
    // Ten ticks are twice what a partial line survives, yet the finished line is still there.
    run(ring, 10, false);
    ASSERT_TRUE(ring.pending());
    EXPECT_EQ(ring.peek(), "Modul 1: 1,0,1,2,3");
}

TEST(OutputPump, replyWaitCounterCountsDownToZeroInEveryTick)
{
    for (bool idle : {true, false}) {
        ResponseLineRing ring;
        feed(ring, "A\r");
        ring.setReplyWaitCounter(2);
        pumpTick(ring, idle);
        EXPECT_EQ(ring.replyWaitCounter(), 1);
        pumpTick(ring, idle);
        // From 2 the counter goes to 1, then 0; this third tick checks that it stops there rather
        // than going negative.
        pumpTick(ring, idle);
        EXPECT_EQ(ring.replyWaitCounter(), 0);
    }
}

// The pump may sleep exactly when its next tick would change nothing, with the sequencer
// idle or busy.
TEST(OutputPump, idleOnlyWhenATickWouldChangeNothing)
{
    struct Case
    {
        const char* name;
        std::string report;
        int replyWait;
    };
    for (const Case& c :
         {Case{"nothing", "", 0}, Case{"finished line", "OK\r", 0}, Case{"partial line", "AB", 0},
          Case{"reply wait", "", 2}, Case{"line and reply wait", "OK\rAB", 1}}) {
        for (const bool sequencerIdle : {true, false}) {
            ResponseLineRing ring;
            feed(ring, c.report);
            ring.setReplyWaitCounter(c.replyWait);
            // The longest case, "OK\rAB", needs six ticks when idle: one for the line and five for
            // the partial text. Ten therefore also cover ticks after it has settled.
            for (int tick = 0; tick < 10; ++tick) {
                const bool idle = pumpIdle(ring);
                const int write = ring.writeIndex();
                const int read = ring.readIndex();
                const int countdown = ring.partialLineCountdown();
                const int replyWait = ring.replyWaitCounter();
                // Copied before the tick, so that the comparison below sees the old text even if
                // the tick empties the slot.
                const std::string slot(ring.peek());
                const PumpOutput output = pumpTick(ring, sequencerIdle);
                const bool changed =
                    output.kind != PumpOutput::Kind::Nothing || ring.writeIndex() != write ||
                    ring.readIndex() != read || ring.partialLineCountdown() != countdown ||
                    ring.replyWaitCounter() != replyWait || std::string(ring.peek()) != slot;
                // A busy sequencer leaves a finished line waiting, so the pump stays awake.
                if (idle) {
                    EXPECT_FALSE(changed) << c.name << ", tick " << tick;
                } else if (sequencerIdle || !ring.pending()) {
                    EXPECT_TRUE(changed) << c.name << ", tick " << tick;
                }
            }
            // Left out for a busy sequencer, because there the pending "OK" would keep the pump
            // awake through all ten ticks.
            if (sequencerIdle) {
                EXPECT_TRUE(pumpIdle(ring)) << c.name << " settles";
            }
        }
    }
}

} // namespace
} // namespace linkpanel
