#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fuzz {

// A fuzz input read from its front, a byte or a run of bytes at a time; past its end every
// byte reads 0 and every run is empty. LLVM's FuzzedDataProvider is passed over because it
// comes with clang only, and the corpus replay of the normal build is compiled by GCC.
class FuzzInput
{
public:
    // Bytes below this value announce a block of that many bytes; the others are operations.
    static constexpr std::uint8_t kFirstOperation = 0xC0;

    FuzzInput(const std::uint8_t* data, std::size_t size) : m_rest(data, size) {}

    bool empty() const { return m_rest.empty(); }

    std::uint8_t byte()
    {
        if (m_rest.empty())
            return 0;
        const std::uint8_t value = m_rest.front();
        m_rest = m_rest.subspan(1);
        return value;
    }

    // The next count bytes as text, fewer at the end of the input.
    std::string_view text(std::size_t count)
    {
        count = std::min(count, m_rest.size());
        const std::string_view run(reinterpret_cast<const char*>(m_rest.data()), count);
        m_rest = m_rest.subspan(count);
        return run;
    }

private:
    std::span<const std::uint8_t> m_rest;
};

} // namespace fuzz
