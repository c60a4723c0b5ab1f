#pragma once

#include <functional>

class QObject;
#ifdef _WIN32
class QWinEventNotifier;
#else
class QSocketNotifier;
#endif

namespace linkpanel {

// Wakes the thread of an object from other threads without posting a Qt event: an eventfd on
// Linux, an auto-reset event object on Windows. Every wake-up is followed by a run of the
// handler; wake-ups close together may share one.
class ThreadWakeup
{
public:
    // The handler runs on owner's thread, from its event loop.
    ThreadWakeup(QObject* owner, std::function<void()> handler);
    ~ThreadWakeup();

    ThreadWakeup(const ThreadWakeup&) = delete;
    ThreadWakeup& operator=(const ThreadWakeup&) = delete;

    // Any thread.
    void wake();

private:
    std::function<void()> m_handler;
#ifdef _WIN32
    void* m_event = nullptr;
    QWinEventNotifier* m_notifier = nullptr; // child of the owner
#else
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr; // child of the owner
#endif
};

} // namespace linkpanel
