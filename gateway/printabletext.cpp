/*
 * Walks over at most maxBytes of input and escapes bytes one at a time.
 */
#include "printabletext.h"

#include <cstdio>

namespace gateway {

std::string printableText(std::string_view bytes, std::size_t maxBytes)
{
    std::string text;
    const std::string_view shown = bytes.substr(0, maxBytes);
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so that a literal \x41 in the input cannot pass
        // for an escape.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            text += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    if (shown.size() < bytes.size())
        text += "...";
    return text;
}

} // namespace gateway
