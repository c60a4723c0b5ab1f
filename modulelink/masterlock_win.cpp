#include "masterlock.h"

#include <windows.h>

namespace linkpanel {

std::optional<MasterLock> MasterLock::take(const std::string& devicePath, int& error)
{
    error = 0;
    // A named mutex exists while any process holds a handle to it; the system closes the
    // handles of a process that ends. Global: a service and a desktop session see one name.
    const std::string objectName = "Global\\" + name(devicePath);
    const std::wstring wide(objectName.begin(), objectName.end());
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD created = ::GetLastError();
    if (mutex != nullptr && created == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return std::nullopt;
    }
    if (mutex == nullptr) {
        // Another user's mutex of that name refuses access: it is held.
        if (created != ERROR_ACCESS_DENIED)
            error = static_cast<int>(created);
        return std::nullopt;
    }
    return MasterLock(mutex, {});
}

MasterLock::~MasterLock()
{
    if (m_handle != nullptr)
        ::CloseHandle(m_handle);
}

} // namespace linkpanel
