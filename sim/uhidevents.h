#pragma once

#include <cstdint>
#include <linux/uhid.h>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sim {

// The events the master module exchanges with the kernel through /dev/uhid: its creation with
// vendor and product id and report descriptor, its input reports and its removal, and the
// output reports and report requests the kernel sends it.
namespace uhid {

// Bytes after the report id in the module's input and output reports.
inline constexpr std::size_t kReportDataSize = 64;

// Report id 1 on a vendor-defined page: one input and one output report of kReportDataSize
// bytes each.
std::vector<std::uint8_t> reportDescriptor();

// Creates the device with reportDescriptor(); name must fit the event's name field.
uhid_event createEvent(std::uint16_t vendorId, std::uint16_t productId, std::string_view name,
                       std::string_view serialNumber);
// One input report, report id first; at most UHID_DATA_MAX bytes (longer ones are cut).
uhid_event inputEvent(std::span<const std::uint8_t> report);
uhid_event destroyEvent();

// The output report (report id first) an event from the kernel carries; empty for every
// other event.
std::optional<std::vector<std::uint8_t>> outputReport(const uhid_event& event);

// The answer to a request from the kernel for a feature or input report: the module has
// none, so the request is refused instead of leaving the kernel waiting. Empty for events
// that need no answer.
std::optional<uhid_event> reportRequestRefusal(const uhid_event& event);

} // namespace uhid

} // namespace sim
