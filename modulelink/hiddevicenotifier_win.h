#pragma once

#include <functional>
#include <string>
#include <windows.h>

namespace linkpanel {

// Tells when a HID device interface arrives or goes: the system's device-change messages for
// the HID interface class, registered for a message-only window of its own. The window belongs
// to the thread that makes the notifier; its messages reach it through that thread's message
// loop (Qt's event dispatcher in the programs), and the handler runs there, inside the window
// procedure. Every other device-change message is ignored.
class HidDeviceNotifier
{
public:
    enum class Change { Arrival, Removal };
    // path: the device interface's path as the message names it.
    using Handler = std::function<void(Change change, const std::wstring& path)>;
    // RegisterDeviceNotificationW's form, so that its failure can be tried.
    using Registrar = HDEVNOTIFY(WINAPI*)(HANDLE recipient, LPVOID filter, DWORD flags);
    // The class of every notifier's window.
    static constexpr wchar_t kWindowClass[] = L"FerrolinkHidDeviceNotifier";

    explicit HidDeviceNotifier(Handler handler,
                               Registrar registrar = &::RegisterDeviceNotificationW);
    ~HidDeviceNotifier();

    HidDeviceNotifier(const HidDeviceNotifier&) = delete;
    HidDeviceNotifier& operator=(const HidDeviceNotifier&) = delete;

    // 0 while the messages are registered; otherwise the system's error code of the step that
    // failed, and no message comes.
    unsigned long error() const { return m_error; }
    // The window the messages go to; null when it could not be made or registered.
    HWND window() const { return m_window; }

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    void deviceChange(WPARAM event, LPARAM data) const;

    Handler m_handler;
    GUID m_hidClass = {};
    HWND m_window = nullptr;
    HDEVNOTIFY m_registration = nullptr;
    unsigned long m_error = 0;
};

} // namespace linkpanel
