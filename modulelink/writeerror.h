#pragma once

#include <string>
#include <string_view>

namespace linkpanel {

// The console line for a failed write: "WRITE ERROR: " + the system's message for the error
// code without trailing control characters, blanks and full stops + " (" + code in
// upper-case hex + ")".
std::string writeErrorLine(unsigned code, std::string_view systemMessage);

} // namespace linkpanel
