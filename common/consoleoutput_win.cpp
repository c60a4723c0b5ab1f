/*
 * Sends UTF-8 text to a Windows handle in one of two ways, chosen once at construction: unchanged
 * bytes to a file or pipe, UTF-16 to a console. On the console path each write first takes up the
 * bytes the previous one held back, then cuts off a character still incomplete at its end and
 * keeps it.
 */
#include "consoleoutput_win.h"

#include <utility>
#include <windows.h>

namespace {

// How many bytes at the end of the text start a character that is not complete there.
std::size_t incompleteTail(std::string_view utf8)
{
    // An incomplete character has at most three bytes. Text ending in E2 82 passes the
    // continuation byte 82, finds E2 with length 3 at back 2 and returns 2; with E2 82 AC it
    // returns 0.
    for (std::size_t back = 1; back <= 3 && back <= utf8.size(); ++back) {
        const auto byte = static_cast<unsigned char>(utf8[utf8.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? back : 0;
        }
    }
    return 0;
}

unsigned long writeBytes(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return ::GetLastError();
        bytes.remove_prefix(written);
    }
    return 0;
}

unsigned long writeText(HANDLE handle, std::string_view utf8)
{
    // Happens when a write brought only part of a character; MultiByteToWideChar fails on a length
    // of 0.
    if (utf8.empty())
        return 0;
    // Bytes that are no UTF-8 become U+FFFD, as any reader of the text would show them.
    const int size = static_cast<int>(utf8.size());
    std::wstring text(
        static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0)),
        L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(),
                          static_cast<int>(text.size()));
    std::wstring_view rest = text;
    while (!rest.empty()) {
        DWORD written = 0;
        if (!::WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()), &written,
                             nullptr))
            return ::GetLastError();
        rest.remove_prefix(written);
    }
    return 0;
}

} // namespace

ConsoleOutput::ConsoleOutput(void* handle) : m_handle(handle)
{
    DWORD mode = 0;
    m_console = ::GetConsoleMode(handle, &mode) != 0;
}

unsigned long ConsoleOutput::write(std::string_view utf8)
{
    if (!m_console)
        return writeBytes(m_handle, utf8);
    std::string text = std::exchange(m_incomplete, std::string());
    text.append(utf8);
    const std::size_t tail = incompleteTail(text);
    // Saved before the resize below drops these bytes.
    m_incomplete = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    return writeText(m_handle, text);
}
