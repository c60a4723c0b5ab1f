#pragma once

#include "reportdescriptor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The UTF-8 of a text the system gives in UTF-16: interface paths, serial numbers.
std::string utf8Text(const std::wstring& text);

// A HID device interface present in the system, with its identifiers: vendor and product as
// the HID class driver keeps them (HidD_GetAttributes), the serial number as the device
// itself gives it (HidD_GetSerialNumberString).
struct HidInterfaceEntry
{
    std::string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    // Empty when the device has none or was not asked.
    std::string serialNumber;
};

// Which devices a program has to do with, by vendor and product.
using HidDeviceFilter = std::function<bool(std::uint16_t vendorId, std::uint16_t productId)>;

// The HID device interfaces present, from the setup API (SetupDiGetClassDevsW). hidapi lists
// them through cfgmgr32 calls that wine 10 leaves as stubs, so that it lists nothing there;
// the setup API serves everywhere. An interface whose attributes cannot be read is left out.
// Only the devices ofInterest are asked for their serial number: the question goes to the
// device and waits for it without a time limit, and keyboards and headsets need not answer.
std::vector<HidInterfaceEntry> listHidInterfaces(const HidDeviceFilter& ofInterest);

} // namespace linkpanel
