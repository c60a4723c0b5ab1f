#pragma once

#include "scrambletable.h"

#include <cstdint>

namespace pageflash {

// Bit i of the result is the plain byte's bit at entry i's partner position, inverted where
// entry i says so.
constexpr std::uint8_t scramble(std::uint8_t plain)
{
    unsigned result = 0;
    for (unsigned i = 0; i < kScrambleTable.size(); ++i) {
        const std::uint8_t entry = kScrambleTable[i];
        unsigned bit = (plain >> (entry & kScramblePartnerMask)) & 1u;
        if (entry & kScrambleInvert)
            bit ^= 1u;
        result |= bit << i;
    }
    return static_cast<std::uint8_t>(result);
}

// The inverse of scramble: bit i of the scrambled byte goes back to entry i's partner position.
constexpr std::uint8_t descramble(std::uint8_t scrambled)
{
    unsigned result = 0;
    for (unsigned i = 0; i < kScrambleTable.size(); ++i) {
        const std::uint8_t entry = kScrambleTable[i];
        unsigned bit = (scrambled >> i) & 1u;
        if (entry & kScrambleInvert)
            bit ^= 1u;
        result |= bit << (entry & kScramblePartnerMask);
    }
    return static_cast<std::uint8_t>(result);
}

} // namespace pageflash
