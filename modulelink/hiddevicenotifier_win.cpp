/*
 * Turns the system's device-change messages into handler calls for HID interfaces that arrive or
 * go. The constructor registers the window class, makes the window and then registers it for
 * notifications, stopping at the first step that fails with its code in m_error. The window
 * carries a pointer to its notifier, through which the static window procedure reaches
 * deviceChange(), and that filters the message before it calls the handler.
 */
#include "hiddevicenotifier_win.h"

#include "hidsdi_win.h"

#include <cstddef>
#include <cwchar>
// After windows.h, which the header includes and this needs.
#include <dbt.h>

namespace linkpanel {

namespace {

// Has to run directly after the failed call, as a later system call may overwrite the code. Zero
// becomes ERROR_GEN_FAILURE because error() uses 0 for success.
unsigned long lastFailure()
{
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

} // namespace

HidDeviceNotifier::HidDeviceNotifier(Handler handler, Registrar registrar)
    : m_handler(std::move(handler))
{
    ::HidD_GetHidGuid(&m_hidClass);
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HidDeviceNotifier::windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // One class for every notifier of the process; the first one registers it.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        m_error = lastFailure();
        return;
    }
    m_window = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance, this);
    if (m_window == nullptr) {
        m_error = lastFailure();
        return;
    }

    DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = m_hidClass;
    m_registration = registrar(m_window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (m_registration == nullptr) {
        m_error = lastFailure();
        ::DestroyWindow(m_window);
        // Null keeps the destructor from destroying the window a second time.
        m_window = nullptr;
    }
}

HidDeviceNotifier::~HidDeviceNotifier()
{
    if (m_registration != nullptr)
        ::UnregisterDeviceNotification(m_registration);
    if (m_window != nullptr)
        ::DestroyWindow(m_window);
}

LRESULT CALLBACK HidDeviceNotifier::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                    LPARAM lParam)
{
    // Stores the pointer handed to CreateWindowExW, then falls through to DefWindowProcW, whose
    // result lets the creation go on.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    } else if (message == WM_DEVICECHANGE) {
        if (const auto* notifier = reinterpret_cast<const HidDeviceNotifier*>(
                ::GetWindowLongPtrW(window, GWLP_USERDATA)))
            notifier->deviceChange(wParam, lParam);
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

void HidDeviceNotifier::deviceChange(WPARAM event, LPARAM data) const
{
    if ((event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) || data == 0)
        return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(data);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    // The size check also keeps the subtraction below from wrapping around to a huge room.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || header->dbch_size < kNameOffset)
        return;
    const auto* broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    if (!::IsEqualGUID(broadcast->dbcc_classguid, m_hidClass))
        return;
    // The name ends with a null within the size the message gives, or at that size.
    const std::size_t room = (header->dbch_size - kNameOffset) / sizeof(wchar_t);
    // With 8 bytes after the name's offset, room is 4 characters, and the search for the null
    // stops there.
    const std::wstring path(broadcast->dbcc_name, ::wcsnlen(broadcast->dbcc_name, room));
    m_handler(event == DBT_DEVICEARRIVAL ? Change::Arrival : Change::Removal, path);
}

} // namespace linkpanel
