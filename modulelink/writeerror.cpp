/*
 * Formats a failed write for the console: code 10 with "Denied." gives "WRITE ERROR: Denied (A)".
 */
#include "writeerror.h"

#include <cstdio>

namespace linkpanel {

std::string writeErrorLine(unsigned code, std::string_view systemMessage)
{
    while (!systemMessage.empty()) {
        // Unsigned, or bytes above 127 would be trimmed as negative values where char is signed.
        const auto last = static_cast<unsigned char>(systemMessage.back());
        if (last > ' ' && last != '.')
            break;
        systemMessage.remove_suffix(1);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", code);
    return "WRITE ERROR: " + std::string(systemMessage) + " (" + hex + ")";
}

} // namespace linkpanel
