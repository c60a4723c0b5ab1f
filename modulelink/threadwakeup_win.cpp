#include "threadwakeup.h"

#include <QWinEventNotifier>
#include <windows.h>

namespace linkpanel {

ThreadWakeup::ThreadWakeup(QObject* owner, std::function<void()> handler)
    : m_handler(std::move(handler)), m_event(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    // The notifier waits for the event and, being auto-reset, takes it back to unsignalled.
    m_notifier = new QWinEventNotifier(m_event, owner);
    QObject::connect(m_notifier, &QWinEventNotifier::activated, owner, [this] { m_handler(); });
}

ThreadWakeup::~ThreadWakeup()
{
    delete m_notifier;
    ::CloseHandle(m_event);
}

void ThreadWakeup::wake()
{
    ::SetEvent(m_event);
}

} // namespace linkpanel
