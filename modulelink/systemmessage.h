#pragma once

#include <string>

namespace linkpanel {

// The system's message text for the error code of a failed write, in the system's 8-bit code
// page. Windows: the system message table's text in the default language, inserts ignored, at
// most 255 characters, empty when the table has none for the code. Elsewhere strerror's text.
std::string systemMessage(unsigned code);

} // namespace linkpanel
