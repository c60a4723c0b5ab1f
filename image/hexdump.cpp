#include "hexdump.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace pageflash {

namespace {

constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1A';
constexpr std::uint8_t kErased = 0xFF;

// std::from_chars takes exactly the digits a line may hold: no prefix, sign or blanks.
bool parseHexLine(std::string_view line, std::uint8_t& byte)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value, 16);
    if (error != std::errc{} || end != line.data() + line.size())
        return false;
    byte = static_cast<std::uint8_t>(value);
    return true;
}

// The dump is 8-bit Western European text while the program's texts are UTF-8; Latin-1 is
// the one 8-bit code page that needs no table, and no library is worth linking for one line.
std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8 += c;
            continue;
        }
        utf8 += static_cast<char>(0xC0 | (byte >> 6));
        utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
    return utf8;
}

} // namespace

HexDumpResult readHexDump(std::string_view text, ImageBuffer& buffer)
{
    text = text.substr(0, text.find(kCtrlZ));
    const auto bytes = buffer.bytes();
    HexDumpResult result;
    while (!text.empty() && result.linesRead < kImageDataSize) {
        const std::size_t lf = text.find(kLf);
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (lf != std::string_view::npos && line.ends_with(kCr))
            line.remove_suffix(1);

        std::uint8_t byte = kErased;
        if (line.size() > kMaxHexLineLength) {
            result.invalidNumber = "$" + latin1ToUtf8(line.substr(0, kMaxHexLineLength)) + "...";
            result.error = "'" + result.invalidNumber + "' ist kein gültiger Integerwert";
            return result;
        }
        if (!line.empty() && !parseHexLine(line, byte)) {
            result.invalidNumber = "$" + latin1ToUtf8(line);
            result.error = "'" + result.invalidNumber + "' ist kein gültiger Integerwert";
            return result;
        }
        bytes[result.linesRead++] = byte;
    }
    return result;
}

} // namespace pageflash
