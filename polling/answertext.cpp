/*
 * Turns answer lines of the module into numbers and into the texts the panels show. valueText()
 * and rssiText() cut out the part of a line that matters, and numberOf() or signedNumberText()
 * reads it. The analog functions build on each other: channelText() uses millivoltText(), which
 * splits the tenths from millivoltTenths().
 */
#include "answertext.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace polling {

namespace {
constexpr float kAnalogSteps = 1024.0F;
} // namespace

std::string_view valueText(std::string_view line)
{
    const std::size_t colon = line.find(": ");
    if (colon != std::string_view::npos)
        return line.substr(colon + 2);
    return line.size() > 1 ? line.substr(1) : std::string_view();
}

std::string_view rssiText(std::string_view line)
{
    const std::size_t paren = line.find('(');
    const std::string_view rest = paren == std::string_view::npos ? line : line.substr(paren + 1);
    const std::size_t percent = rest.find('%');
    return percent == std::string_view::npos ? std::string_view() : rest.substr(0, percent);
}

int numberOf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    long long number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Checked after each digit, so number is at most the int maximum before it is multiplied
        // and cannot overflow long long.
        if (number > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int>(number);
}

long long millivoltTenths(int raw, int referenceMillivolts)
{
    // The module's reading is scaled in single precision; the tenths are then rounded from
    // that exact float value with ties away from zero (printf would round them to even).
    const float millivolts =
        static_cast<float>(raw) * static_cast<float>(referenceMillivolts) / kAnalogSteps;
    // Raw 1 at a reference of 256 gives 0.25 mV or 2.5 tenths, which becomes 3.
    return std::llround(static_cast<double>(millivolts) * 10.0);
}

std::string millivoltText(int raw, int referenceMillivolts, std::string_view decimalSeparator)
{
    const long long tenths = millivoltTenths(raw, referenceMillivolts);
    return std::to_string(tenths / 10) + std::string(decimalSeparator) +
           std::to_string(tenths % 10);
}

std::string channelText(int raw, int referenceMillivolts, std::string_view decimalSeparator)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%03X", static_cast<unsigned>(raw));
    return millivoltText(raw, referenceMillivolts, decimalSeparator) + " mV\r(0x" + hex + ")";
}

std::optional<std::string> signedNumberText(std::string_view text)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    std::string number;
    if (i < text.size() && text[i] == '-') {
        number = "-";
        ++i;
    }
    const std::size_t digits = i;
    while (i < text.size() && isDigit(text[i]))
        number += text[i++];
    // A lone "-" has no digits and gives no number, not 0.
    if (i == digits)
        return std::nullopt;
    // The separator counts only with a digit behind it: "27." gives "27", and " -3,5 C" gives
    // "-3.5".
    if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && isDigit(text[i + 1])) {
        number += '.';
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            number += text[i];
    }
    return number;
}

} // namespace polling
