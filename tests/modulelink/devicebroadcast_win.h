#pragma once

#include "hidsdi_win.h"

#include <cstddef>
#include <cstring>
#include <dbt.h>
#include <string>
#include <vector>

namespace linkpanel {

inline GUID hidInterfaceClass()
{
    GUID guid;
    ::HidD_GetHidGuid(&guid);
    return guid;
}

// A DEV_BROADCAST_DEVICEINTERFACE_W as the system sends it with WM_DEVICECHANGE: the name
// with its null inside the size the header gives.
inline std::vector<std::byte> interfaceBroadcast(const GUID& interfaceClass,
                                                 const std::wstring& name)
{
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    std::vector<std::byte> bytes(kNameOffset + (name.size() + 1) * sizeof(wchar_t));
    DEV_BROADCAST_DEVICEINTERFACE_W header = {};
    header.dbcc_size = static_cast<DWORD>(bytes.size());
    header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    header.dbcc_classguid = interfaceClass;
    std::memcpy(bytes.data(), &header, kNameOffset);
    std::memcpy(bytes.data() + kNameOffset, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    return bytes;
}

} // namespace linkpanel
