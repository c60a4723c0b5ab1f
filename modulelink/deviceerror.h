#pragma once

namespace linkpanel {

// Error codes of HID device I/O as the system gives them: errno values on Linux, GetLastError()
// codes on Windows. The console shows them with the system's own text for the code.

// The code of a write refused because the device's output report length is unknown.
int unknownReportLengthError();

// True when a failed write means that the device is gone, so that it is dropped like an
// unplugged one. Any other failure (no access, a stalled transfer) leaves it bound: the next
// write may go through. A failed read is another matter: a reader's failure always ends it.
bool writeMeansDeviceGone(int code);

} // namespace linkpanel
