// Hex dump text into the image maker: the whole input is the dump. Reading it must leave the
// bytes past its last line alone and name a failing line in valid UTF-8; a built image must
// load as a valid image whose data descramble to the dump's bytes.

#include "fuzzcheck.h"
#include "hexdump.h"
#include "imagebuffer.h"
#include "imagefile.h"
#include "imagemaker.h"
#include "scramble.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pageflash::ImageBuffer;
using pageflash::kImageDataSize;
using pageflash::kImageFileSize;

// Fills a buffer before each use, so that a byte nobody wrote can be recognised afterwards.
constexpr std::uint8_t kOldByte = 0x5A;

// descramble() as a table, so that checking a whole image costs a lookup per byte.
constexpr auto kDescrambled = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b)
        table[b] = pageflash::descramble(static_cast<std::uint8_t>(b));
    return table;
}();

std::unique_ptr<ImageBuffer> oldBuffer()
{
    auto buffer = std::make_unique<ImageBuffer>();
    std::fill(buffer->bytes().begin(), buffer->bytes().end(), kOldByte);
    return buffer;
}

// Walks the text one character at a time: the lead byte gives the length, and each following byte
// must have the form 10xxxxxx. For "ü", 0xC3 gives length 2 and 0xBC passes as the second byte.
bool validUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80             ? 1
                                   : (lead & 0xE0) == 0xC0 ? 2
                                   : (lead & 0xF0) == 0xE0 ? 3
                                   : (lead & 0xF8) == 0xF0 ? 4
                                                           : 0;
        // Length 0 means a byte that can't start a character, such as a stray 0xBC. The end check
        // comes before the inner loop, which would otherwise read past the text.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

} // namespace

// Runs the dump through readHexDump first and keeps that buffer as the reference for what
// MakeImage does with the same text. After a failed build the two buffers must agree; after a
// successful one the image must descramble to the reference and load as valid.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view dump(reinterpret_cast<const char*>(data), size);

    const auto plain = oldBuffer();
    const pageflash::HexDumpResult read = pageflash::readHexDump(dump, *plain);
    fuzz::require(read.linesRead <= kImageDataSize, "no line past the data bytes");
    // Each line read stands for one byte, so linesRead is also the index of the first untouched
    // byte: after 3 lines, bytes 0 to 2 may differ and byte 3 onwards must still be 0x5A. The
    // check above keeps this offset inside the buffer.
    const auto unread = plain->bytes().subspan(read.linesRead);
    const std::vector<std::uint8_t> old(unread.size(), kOldByte);
    fuzz::require(std::equal(unread.begin(), unread.end(), old.begin()),
                  "bytes past the last line read keep their value");
    // The message quotes text from the dump, which can be arbitrary bytes, hence the UTF-8 check.
    if (!read.error.empty())
        fuzz::require(read.error.starts_with("'$") &&
                          read.error.ends_with("' ist kein gültiger Integerwert") &&
                          validUtf8(read.error),
                      "conversion error names the line in UTF-8");

    const auto made = oldBuffer();
    const pageflash::MakeImageResult result = pageflash::MakeImage(*made, dump);
    fuzz::require(result.error == read.error, "the maker stops where the dump reader does");
    // The whole buffers are compared, so the old bytes behind the failing line count too.
    if (!result.ok()) {
        fuzz::require(result.imageFile.empty(), "no image file after an error");
        fuzz::require(
            std::equal(made->bytes().begin(), made->bytes().end(), plain->bytes().begin()),
            "after an error the buffer holds the plain bytes read");
        return 0;
    }

    fuzz::require(result.imageFile.size() == kImageFileSize, "an image file of its size");
    // Only the data bytes are descrambled; what follows them in the image file is left to the
    // LoadImage check below. For a short dump the comparison also covers the 0x5A bytes behind its
    // last line, which the image must carry scrambled like the rest.
    std::vector<std::uint8_t> descrambled(kImageDataSize);
    std::transform(result.imageFile.begin(),
                   result.imageFile.begin() + static_cast<std::ptrdiff_t>(kImageDataSize),
                   descrambled.begin(), [](std::uint8_t b) { return kDescrambled[b]; });
    fuzz::require(std::equal(descrambled.begin(), descrambled.end(), plain->bytes().begin()),
                  "the image holds the dump's bytes, scrambled");
    const auto loaded = oldBuffer();
    fuzz::require(
        pageflash::LoadImage(*loaded, result.imageFile, pageflash::FileRead::Complete, false).valid,
        "a built image loads as valid");
    return 0;
}
