#pragma once

namespace linkpanel {

// Error codes of HID device I/O as the system gives them: errno values on Linux, GetLastError()
// codes on Windows. The console shows them with the system's own text for the code.

// The code of a write refused because the device's output report length is unknown.
int unknownReportLengthError();

// True when a failed read or write means that the device is gone: unplugged, or failing for
// good, so that it is dropped like an unplugged one.
bool meansDeviceLost(int code);

} // namespace linkpanel
