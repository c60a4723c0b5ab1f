/*
 * Finds the opening of the code in a hidapi message, then takes exactly eight hex digits and a
 * closing parenthesis; any departure yields nothing.
 */
#include "hidapierror_win.h"

#include <cwchar>

namespace linkpanel {

namespace {

std::optional<unsigned> hexDigit(wchar_t digit)
{
    if (digit >= L'0' && digit <= L'9')
        return digit - L'0';
    if (digit >= L'A' && digit <= L'F')
        return digit - L'A' + 10;
    if (digit >= L'a' && digit <= L'f')
        return digit - L'a' + 10;
    return std::nullopt;
}

} // namespace

std::optional<unsigned long> hidapiErrorCode(const wchar_t* text)
{
    if (text == nullptr)
        return std::nullopt;
    constexpr wchar_t kOpening[] = L": (0x";
    constexpr std::size_t kDigits = 8;
    const wchar_t* opening = std::wcsstr(text, kOpening);
    if (opening == nullptr)
        return std::nullopt;
    // The loop stops at the terminating null of a text cut short.
    const wchar_t* digits = opening + (sizeof kOpening / sizeof *kOpening - 1);
    unsigned long code = 0;
    for (std::size_t i = 0; i < kDigits; ++i) {
        const std::optional<unsigned> value = hexDigit(digits[i]);
        if (!value)
            return std::nullopt;
        // For 0000048F the zeros leave 0, then come 4, 72 and 1167; eight digits fit 32 bits.
        code = code * 16 + *value;
    }
    // Eight digits were read before this, so the index reaches the terminating null at most.
    if (digits[kDigits] != L')')
        return std::nullopt;
    return code;
}

} // namespace linkpanel
