#pragma once

#include <string>

namespace linkpanel {

// "#clk hh:mm", the module's clock command for a local time of day (24-hour clock).
std::string clockCommandText(int hour, int minute);
// "#dat dd.mm.yy", the module's date command for a local date.
std::string dateCommandText(int year, int month, int day);

} // namespace linkpanel
