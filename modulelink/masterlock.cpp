/*
 * Derives lock names and lock file paths, and moves a held lock between objects.
 */
#include "masterlock.h"

#include <algorithm>
#include <utility>

namespace linkpanel {

namespace {
// Within a file name's and a Windows object name's limits.
constexpr std::size_t kMaxNameBytes = 200;
} // namespace

std::string MasterLock::name(const std::string& devicePath)
{
    // Cutting first bounds the result at 210 bytes with the prefix. For example, a\b#c gives
    // ferrolink-a_b_c.
    std::string reduced = devicePath.substr(0, kMaxNameBytes);
    std::replace_if(
        reduced.begin(), reduced.end(),
        [](char c) {
            return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '.' || c == '-');
        },
        '_');
    return "ferrolink-" + reduced;
}

std::string MasterLock::simulatorLockPath(const std::string& socketPath)
{
    return socketPath + ".lock";
}

MasterLock::MasterLock(MasterLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_file(std::exchange(other.m_file, {}))
{
}

MasterLock& MasterLock::operator=(MasterLock&& other) noexcept
{
    // Swapping releases nothing here: the lock this object held passes to other and stays with it.
    std::swap(m_handle, other.m_handle);
    std::swap(m_file, other.m_file);
    return *this;
}

} // namespace linkpanel
