#pragma once

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Ends the run with the broken property's name, so that libFuzzer and the corpus replay
// both report the input as a crash.
inline void require(bool holds, const char* property)
{
    if (holds)
        return;
    std::fprintf(stderr, "broken: %s\n", property);
    std::abort();
}

} // namespace fuzz
