/*
 * Exercises a ring of command slots: enter stores at the write index and advances it, while up and
 * down move a separate browse index. Slots 1 to 255 take commands and slot 0 stays empty. The
 * expectations keep two results of down apart: nullopt when it cannot move, and an empty text when
 * it reaches an empty slot.
 */
#include "commandhistory.h"

#include <gtest/gtest.h>

namespace linkpanel {
namespace {

TEST(CommandHistory, sameCommandTwiceIsStoredOnce)
{
    CommandHistory history;
    history.enter("#prt");
    history.enter("#tem");
    history.enter("#tem");
    // Two stored commands move the index from 1 to 3; storing the repeat would make it 4.
    EXPECT_EQ(history.writeIndex(), 3);
    EXPECT_EQ(history.up(), "#tem");
    EXPECT_EQ(history.up(), "#prt");
}

TEST(CommandHistory, upAndDownWalkBetweenSlotOneAndTheWriteIndex)
{
    CommandHistory history;
    for (const char* command : {"a", "b", "c"})
        history.enter(command);
    EXPECT_EQ(history.down(), std::nullopt) << "right after Enter, Down does nothing";
    EXPECT_EQ(history.up(), "c");
    EXPECT_EQ(history.up(), "b");
    EXPECT_EQ(history.up(), "a");
    EXPECT_EQ(history.up(), "a") << "Up on slot 1 stays";
    EXPECT_EQ(history.browseIndex(), 1);
    EXPECT_EQ(history.down(), "b");
    EXPECT_EQ(history.down(), "c");
    EXPECT_EQ(history.down(), "") << "the write index's slot is still empty";
    EXPECT_EQ(history.down(), std::nullopt);
}

TEST(CommandHistory, emptyHistoryGivesEmptyTexts)
{
    CommandHistory history;
    EXPECT_EQ(history.up(), "");
    EXPECT_EQ(history.down(), std::nullopt);
}

TEST(CommandHistory, writeIndexWrapsToOneAndComparesWithSlotZeroThen)
{
    CommandHistory history;
    for (int i = 1; i <= 255; ++i)
        history.enter("cmd" + std::to_string(i));
    // After slot 255 the index skips 0 and returns to 1.
    EXPECT_EQ(history.writeIndex(), 1);
    EXPECT_EQ(history.slot(255), "cmd255");
    history.enter("cmd255");
    EXPECT_EQ(history.slot(1), "cmd255") << "compared with slot 0, so stored again";
    EXPECT_EQ(history.writeIndex(), 2);
    EXPECT_EQ(history.slot(0), "") << "slot 0 is never written";
}

} // namespace
} // namespace linkpanel
