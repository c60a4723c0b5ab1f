#pragma once

#include "imagebuffer.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pageflash {

// What reading a hex dump into the buffer gave.
struct HexDumpResult
{
    std::size_t linesRead = 0; // data bytes written, one per line
    // Empty, or the conversion error text (UTF-8, the line's bytes read as Latin-1) for the
    // first line that is no hexadecimal number; reading stopped there.
    std::string error;
    // The text the error names as no integer ("$" and the line); empty without an error.
    std::string invalidNumber;
};

// The longest line taken as a number; a longer one is a conversion error. So the first
// kHexDumpReadLimit bytes of a dump decide the result: either they hold all the lines used,
// or a line in them, the one cut off at the end included, is too long.
inline constexpr std::size_t kMaxHexLineLength = 255;
inline constexpr std::size_t kHexDumpReadLimit = kImageDataSize * (kMaxHexLineLength + 2);

// Reads a hex dump, one data byte per line, into the buffer's data bytes from address 0 on,
// unscrambled; bytes past the dump's last line keep their value. A line ends at LF (a CR
// right before it is dropped), Ctrl-Z ends the text, an empty line stands for 0xFF, any other
// line is a hexadecimal number up to FFFFFFFF of which the low 8 bits count. Lines past the
// image's data bytes are not read. A line longer than kMaxHexLineLength is a conversion error
// whose text shows the line's first kMaxHexLineLength characters.
HexDumpResult readHexDump(std::string_view text, ImageBuffer& buffer);

} // namespace pageflash
