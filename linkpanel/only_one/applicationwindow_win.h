#pragma once

#include <functional>
#include <string>
#include <windows.h>

namespace linkpanel {

// The single-instance guard on Windows: a named system mutex held for the whole run, and a
// hidden top-level window by whose class and title a later start finds this instance. The
// window's messages arrive through the thread's message loop (Qt's event dispatcher in the
// program). Qt-free, so that the Windows tests run it under wine.
class ApplicationWindow
{
public:
    enum class Claim { First, Second, NoGuard };

    // Creates the mutex `mutexName` asking for ownership. Creates the window only when this
    // is the first instance (or no mutex could be made); onActivate runs, on this thread, when
    // a later start asks this instance to come to the front.
    ApplicationWindow(const std::string& mutexName, const std::string& windowClass,
                      const std::string& title, std::function<void()> onActivate);
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    Claim claim() const { return m_claim; }
    // The system's error code when the claim is NoGuard; 0 otherwise.
    DWORD error() const { return m_error; }

    // Second instance: looks for another instance's window of this class and title (skipping
    // this process's own) and asks it to come to the front, allowing it to take the
    // foreground. False when no such window was found.
    bool activateOther() const;

    // The message a later start posts to the window.
    static constexpr UINT kActivateMessage = WM_APP + 1;

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string m_windowClass;
    std::string m_title;
    std::function<void()> m_onActivate;
    HANDLE m_mutex = nullptr;
    HWND m_window = nullptr;
    Claim m_claim = Claim::NoGuard;
    DWORD m_error = 0;
};

} // namespace linkpanel
