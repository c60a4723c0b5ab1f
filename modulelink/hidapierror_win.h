#pragma once

#include <optional>

namespace linkpanel {

// The Windows error code in one of hidapi's error texts. For a failed system call hidapi reads
// GetLastError() right after it and writes "call: (0x0000048F) system text"; it formats that
// text before it returns, which may change the thread's last error, so the code in the text is
// the one to trust. Returns nothing for hidapi's own texts ("Zero buffer/length") and for null.
std::optional<unsigned long> hidapiErrorCode(const wchar_t* text);

} // namespace linkpanel
