#include "modulecommands.h"

namespace linkpanel {

namespace {
// The last two decimal digits, with a leading zero.
std::string twoDigits(int value)
{
    const std::string padded = "00" + std::to_string(value);
    return padded.substr(padded.size() - 2);
}
} // namespace

std::string clockCommandText(int hour, int minute)
{
    return "#clk " + twoDigits(hour) + ":" + twoDigits(minute);
}

std::string dateCommandText(int year, int month, int day)
{
    return "#dat " + twoDigits(day) + "." + twoDigits(month) + "." + twoDigits(year);
}

} // namespace linkpanel
