#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pageflash {

// The number the module's firmware checks in "#flh" before it enters its bootloader; the
// same for every module and every baud rate.
inline constexpr int kBootloaderGuard = 4711;
static_assert(kBootloaderGuard >= 1000 && kBootloaderGuard <= 9999, "four decimal digits");

// The rate of the bootloader, the probe and the page transfer.
inline constexpr int kBootloaderBaudrate = 115200;

// The rates the discovery tries, in the order it tries them.
inline constexpr std::array<int, 7> kDiscoveryBaudrates = {9600,  115200, 57600, 38400,
                                                           28800, 19200,  1200};

// The page frame marker and 0xFF: a module already in its bootloader answers with 'a'.
std::string_view bootloaderProbe();

// "#pwr" and CR: wakes the application firmware's command parser.
std::string_view powerCommand();

// "#flh", a blank, the guard number and CR: tells the application firmware to enter its
// bootloader.
std::string bootloaderCommand();

// Appends the bytes of block from 0x20 to 0x7F to text; control characters (CR and LF among
// them) and bytes from 0x80 up are dropped.
void appendPrintable(std::string& text, std::string_view block);

} // namespace pageflash
