/*
 * Turns an error code into the platform's text; on Windows the returned length bounds the string,
 * so a failed lookup gives an empty one.
 */
#include "systemmessage.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#endif

namespace linkpanel {

std::string systemMessage(unsigned code)
{
#ifdef _WIN32
    char text[256];
    const DWORD length =
        ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                         0, text, sizeof text, nullptr);
    return std::string(text, length);
#else
    return std::strerror(static_cast<int>(code));
#endif
}

} // namespace linkpanel
