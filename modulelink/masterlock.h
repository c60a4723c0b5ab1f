#pragma once

#include <optional>
#include <string>

namespace linkpanel {

// Marks a module as used by this process, machine-wide and for all users, so that no two
// Ferrolink programs write to one module and cross its answers. The system drops the lock when
// the process ends, however it ends.
class MasterLock
{
public:
    // The lock of the device at devicePath; empty when another process (or another binding of
    // this one) holds it. Where no lock can be made at all (no writable folder for it), a lock
    // that holds nothing: a module is rather shared than unusable.
    static std::optional<MasterLock> take(const std::string& devicePath);

    MasterLock(MasterLock&& other) noexcept;
    MasterLock& operator=(MasterLock&& other) noexcept;
    MasterLock(const MasterLock&) = delete;
    MasterLock& operator=(const MasterLock&) = delete;
    ~MasterLock();

    // The lock's name for devicePath: its characters outside [A-Za-z0-9_.-] become _.
    static std::string name(const std::string& devicePath);

private:
    explicit MasterLock(void* handle) : m_handle(handle) {}

    void* m_handle; // the platform's handle of the held lock; null when none is held
};

} // namespace linkpanel
