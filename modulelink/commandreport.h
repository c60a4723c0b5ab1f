#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace linkpanel {

constexpr std::uint8_t kCommandReportId = 1;
// Report id plus the longest command text a report carries.
constexpr std::size_t kCommandBufferSize = 57;
constexpr std::size_t kMaxCommandLength = kCommandBufferSize - 1;

// The command report for `text` on a device whose output report is `reportLength` bytes long
// (report id included): the id, the text cut to reportLength - 1 characters, zeros after it.
// A device with a report longer than the usual buffer gets zeros up to its own length.
// Returns exactly reportLength bytes (none for a length of 0).
std::vector<std::uint8_t> buildCommandReport(std::string_view text, std::size_t reportLength);

} // namespace linkpanel
