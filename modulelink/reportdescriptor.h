#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace linkpanel {

// Report lengths as the device's capabilities count them: the longest report of each kind
// in bytes, plus one byte for the report id (also when the device numbers no reports).
struct ReportLengths
{
    int input = 0;
    int output = 0;
    bool numberedReports = false; // the descriptor declares report ids
};

// Reads the lengths from a HID report descriptor. Returns nothing when the descriptor is
// malformed (truncated item, short or long; unbalanced collections or
// push/pop; report id 0; absurd sizes).
std::optional<ReportLengths> parseReportDescriptor(const std::uint8_t* descriptor,
                                                   std::size_t size);

} // namespace linkpanel
