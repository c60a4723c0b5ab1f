#pragma once

#include "imagebuffer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pageflash {

// What the image maker gave.
struct MakeImageResult
{
    // The image file to save (kImageFileSize bytes, always valid for the loader); empty when
    // the build failed.
    std::vector<std::uint8_t> imageFile;
    // Empty, or the hex dump's conversion error that stopped the build, and the text it names
    // as no integer.
    std::string error;
    std::string invalidNumber;

    bool ok() const { return error.empty(); }
};

// Builds an image in the buffer from a hex dump: reads the dump over the data bytes, then
// scrambles all data bytes and stores their checksum. On a conversion error the buffer holds
// the dump's plain bytes before the failing line and its old bytes after it, and the result
// carries the error. Either way the buffer no longer holds any loaded image.
MakeImageResult MakeImage(ImageBuffer& buffer, std::string_view hexDump);

} // namespace pageflash
