/*
 * Turns a hex dump into an image file within the caller's buffer: parse, scramble, checksum, copy
 * out.
 */
#include "imagemaker.h"

#include "hexdump.h"
#include "scramble.h"

#include <algorithm>
#include <utility>

namespace pageflash {

MakeImageResult MakeImage(ImageBuffer& buffer, std::string_view hexDump)
{
    HexDumpResult dump = readHexDump(hexDump, buffer);
    if (!dump.error.empty())
        return {{}, std::move(dump.error), std::move(dump.invalidNumber)};

    const auto data = buffer.bytes().first<kImageDataSize>();
    std::transform(data.begin(), data.end(), data.begin(), scramble);
    // The loader sums the bytes as stored, so this must come after the scrambling.
    buffer.setStoredChecksum(byteSum(data));
    const auto file = buffer.imageFile();
    return {{file.begin(), file.end()}, {}, {}};
}

} // namespace pageflash
