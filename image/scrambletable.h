#pragma once

#include <array>
#include <cstdint>

namespace pageflash {

// Entry i belongs to bit i of the scrambled byte: bits 0..3 name its partner bit in the plain
// byte, kScrambleInvert inverts the bit on its way. The image maker, the page checksums and
// the module's bootloader (and the simulator standing in for it) must all use these values.
inline constexpr std::array<std::uint8_t, 8> kScrambleTable = {0x05, 0x12, 0x07, 0x00,
                                                               0x16, 0x01, 0x13, 0x04};

inline constexpr std::uint8_t kScramblePartnerMask = 0x0F;
inline constexpr std::uint8_t kScrambleInvert = 0x10;

// True when every entry is below 0x20 and the partners are a permutation of 0..7, which is
// what makes scrambling a bijection.
constexpr bool isScrambleTable(const std::array<std::uint8_t, 8>& table)
{
    unsigned partnersSeen = 0;
    for (std::uint8_t entry : table) {
        const unsigned partner = entry & kScramblePartnerMask;
        if ((entry & ~(kScramblePartnerMask | kScrambleInvert)) != 0 || partner > 7)
            return false;
        partnersSeen |= 1u << partner;
    }
    return partnersSeen == 0xFF;
}

static_assert(isScrambleTable(kScrambleTable));

} // namespace pageflash
