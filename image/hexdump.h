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
};

// Reads a hex dump, one data byte per line, into the buffer's data bytes from address 0 on,
// unscrambled; bytes past the dump's last line keep their value. A line ends at LF (a CR
// right before it is dropped), Ctrl-Z ends the text, an empty line stands for 0xFF, any other
// line is a hexadecimal number up to FFFFFFFF of which the low 8 bits count. Lines past the
// image's data bytes are not read.
HexDumpResult readHexDump(std::string_view text, ImageBuffer& buffer);

} // namespace pageflash
