#include "applicationwindow_win.h"

namespace linkpanel {

ApplicationWindow::ApplicationWindow(const std::string& mutexName, const std::string& windowClass,
                                     const std::string& title, std::function<void()> onActivate)
    : m_windowClass(windowClass), m_title(title), m_onActivate(std::move(onActivate))
{
    m_mutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
    const DWORD error = GetLastError();
    if (m_mutex != nullptr && error == ERROR_ALREADY_EXISTS) {
        m_claim = Claim::Second;
        return;
    }
    // Any other failure is this machine's, not another instance: run as the first.
    m_claim = m_mutex != nullptr ? Claim::First : Claim::NoGuard;
    m_error = m_mutex != nullptr ? 0 : error;

    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.lpfnWndProc = &ApplicationWindow::windowProc;
    windowClassInfo.hInstance = instance;
    windowClassInfo.lpszClassName = m_windowClass.c_str();
    // A second guard of the same process finds the class registered already.
    RegisterClassExA(&windowClassInfo);
    // Never shown: it is only there to be found. A tool window has no task bar button.
    m_window = CreateWindowExA(WS_EX_TOOLWINDOW, m_windowClass.c_str(), m_title.c_str(), WS_POPUP,
                               0, 0, 0, 0, nullptr, nullptr, instance, this);
}

ApplicationWindow::~ApplicationWindow()
{
    if (m_window != nullptr)
        DestroyWindow(m_window);
    if (m_mutex != nullptr) {
        if (m_claim == Claim::First)
            ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
}

bool ApplicationWindow::activateOther() const
{
    HWND found = nullptr;
    do
        found = FindWindowExA(nullptr, found, m_windowClass.c_str(), m_title.c_str());
    while (found != nullptr && found == m_window);
    if (found == nullptr)
        return false;
    // The first instance brings its main window to the front itself; a process may take the
    // foreground only when the one in the foreground (this start) allows it.
    DWORD processId = 0;
    GetWindowThreadProcessId(found, &processId);
    AllowSetForegroundWindow(processId);
    return PostMessageA(found, kActivateMessage, 0, 0) != 0;
}

LRESULT CALLBACK ApplicationWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    } else if (message == kActivateMessage) {
        auto* self = reinterpret_cast<ApplicationWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr && self->m_onActivate)
            self->m_onActivate();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace linkpanel
