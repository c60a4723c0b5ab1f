#include "keepawake.h"

#ifdef _WIN32
#include <windows.h>

// Windows keeps the state per thread and stops asking when the thread clears it.
KeepAwake::KeepAwake()
{
    ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

KeepAwake::~KeepAwake()
{
    ::SetThreadExecutionState(ES_CONTINUOUS);
}
#else
KeepAwake::KeepAwake() = default;
KeepAwake::~KeepAwake() = default;
#endif
