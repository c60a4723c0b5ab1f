#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace linkpanel {

// Device paths of a simulator's master modules: this prefix, then the path of its socket.
inline constexpr std::string_view kSimulatorPathPrefix = "sim:";

// Marks a module as used by this process, so that no two Ferrolink programs write to one module
// and cross its answers. Only who may use the module can hold its lock: on Linux the device
// node itself is locked, a simulated master by a file in its simulator's private folder; on
// Windows a named mutex. The system drops the lock when the process ends, however it ends.
class MasterLock
{
public:
    // The lock of the device at devicePath, taken without waiting and without following links.
    // Empty when it cannot be had: error is then 0 when another process (or another binding of
    // this one) holds it, otherwise the system's code of why no lock could be taken.
    static std::optional<MasterLock> take(const std::string& devicePath, int& error);

    MasterLock(MasterLock&& other) noexcept;
    MasterLock& operator=(MasterLock&& other) noexcept;
    MasterLock(const MasterLock&) = delete;
    MasterLock& operator=(const MasterLock&) = delete;
    ~MasterLock();

    // The lock's name for devicePath where locks are named (Windows): its characters outside
    // [A-Za-z0-9_.-] become _.
    static std::string name(const std::string& devicePath);

    // The lock file of the simulated master whose socket is at socketPath: beside the socket,
    // so that each master a simulator offers has its own.
    static std::string simulatorLockPath(const std::string& socketPath);

private:
    MasterLock(void* handle, std::string file) : m_handle(handle), m_file(std::move(file)) {}

    void* m_handle;     // the platform's handle of the held lock; null once moved from
    std::string m_file; // a lock file removed on release, while still held; empty for none
};

} // namespace linkpanel
