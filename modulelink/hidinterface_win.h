#pragma once

#include "reportdescriptor.h"

#include <optional>
#include <string>

namespace linkpanel {

// What the HID class driver tells of a HID device interface, by its path (UTF-8, as hidapi
// lists it). Both open the device on a handle of their own and close it again.

// The report lengths from the device's capabilities (HidP_GetCaps), report id byte included,
// and whether its reports are numbered. The handle is opened without access rights, which
// needs no permission and works for the keyboards and mice that the system keeps for itself.
// Returns nothing and sets error to the system's error code when the lengths cannot be read.
std::optional<ReportLengths> readHidCapabilities(const std::string& path, unsigned long& error);

// 0 when the device can be opened for reading and writing, otherwise the system's error code
// of that open.
unsigned long checkReadWriteAccess(const std::string& path);

} // namespace linkpanel
