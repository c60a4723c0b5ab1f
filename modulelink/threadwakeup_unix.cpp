/*
 * Carries wake-ups between threads as a count in an eventfd: wake() adds one, and the notifier on
 * the owner's thread reacts by running the handler.
 */
#include "threadwakeup.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace linkpanel {

ThreadWakeup::ThreadWakeup(QObject* owner, std::function<void()> handler)
    : m_handler(std::move(handler)), m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, owner);
    QObject::connect(m_notifier, &QSocketNotifier::activated, owner, [this] {
        std::uint64_t count = 0;
        // Resets the count before the handler runs, so a wake() during the handler brings another
        // run.
        [[maybe_unused]] const auto ignored = ::read(m_fd, &count, sizeof count);
        m_handler();
    });
}

ThreadWakeup::~ThreadWakeup()
{
    delete m_notifier;
    ::close(m_fd);
}

void ThreadWakeup::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto ignored = ::write(m_fd, &one, sizeof one);
}

} // namespace linkpanel
