#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gateway {

// Longest slave list text read; 1-255 spelled out one by one fits.
constexpr std::size_t kMaxSlaveListBytes = 1024;

// The slave addresses of a list such as 1,2,5-8: single addresses and ranges from 1 to 255,
// separated by commas, in ascending order without repeats. A string with the reason when the
// text is no such list.
std::variant<std::vector<int>, std::string> parseSlaveList(std::string_view text);

} // namespace gateway
