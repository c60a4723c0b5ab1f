#include "keepawake.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// The thread's request as Windows keeps it: asked for with a call that leaves it as it was.
EXECUTION_STATE currentRequest()
{
    const EXECUTION_STATE state = ::SetThreadExecutionState(ES_CONTINUOUS);
    ::SetThreadExecutionState(state);
    return state;
}

TEST(KeepAwake, asksWindowsToStayAwakeWhileItLivesAndNoLonger)
{
    {
        const KeepAwake awake;
        EXPECT_EQ(currentRequest() & (ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
                  static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    }
    EXPECT_EQ(currentRequest() & ES_SYSTEM_REQUIRED, 0u);
}

} // namespace
