#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

// Bytes from the broker as one line of plain ASCII for a message: printable characters as they
// are, every other byte as \xNN, cut after maxBytes of input with "..." so that no topic or
// payload, however long or strange, floods or garbles standard error.
std::string printableText(std::string_view bytes, std::size_t maxBytes = 64);

} // namespace gateway
