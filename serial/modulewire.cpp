/*
 * Supplies the byte sequences sent to the module and filters the text it sends back.
 */
#include "modulewire.h"

namespace pageflash {

std::string_view bootloaderProbe()
{
    // Static, so the returned view outlives the call; the size is given because no zero ends the
    // array.
    static constexpr char kProbe[] = {'\x81', '\x7E', '\x55', '\xAA', '\xFF'};
    return {kProbe, sizeof kProbe};
}

std::string_view powerCommand()
{
    return "#pwr\r";
}

std::string bootloaderCommand()
{
    return "#flh " + std::to_string(kBootloaderGuard) + "\r";
}

void appendPrintable(std::string& text, std::string_view block)
{
    for (const char c : block) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7F)
            text += c;
    }
}

} // namespace pageflash
