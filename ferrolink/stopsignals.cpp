/*
 * Turns the stop signals into Qt signals. block() keeps them pending instead of letting them act,
 * the constructor opens a signalfd that collects them, and a notifier has takeSignals() read them
 * in the event loop. SignalsEndTheProgram lifts the block for as long as it lives.
 */
#include "stopsignals.h"

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ferrolink {

namespace {
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(HangUp hangUp, QObject* parent) : QObject(parent), m_hangUp(hangUp)
{
    const sigset_t set = stopSet();
    // Non-blocking, so the read loop in takeSignals() ends once nothing is pending.
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::takeSignals);
}

bool StopSignals::stopped()
{
    takeSignals(); // one that came while the event loop did not run
    return m_stopped;
}

void StopSignals::takeSignals()
{
    if (m_fd < 0)
        return;
    bool stop = false;
    bool reopen = false;
    signalfd_siginfo info{};
    // Empties the descriptor first: several signals together cause at most one reopening and one
    // stop, in that order.
    while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGHUP && m_hangUp == HangUp::Reopens)
            reopen = true;
        else
            stop = true;
    }
    if (reopen)
        emit reopenRequested();
    if (stop)
        requestStop();
}

void StopSignals::requestStop()
{
    m_stopped = true;
    emit stopRequested();
}

SignalsEndTheProgram::SignalsEndTheProgram()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

SignalsEndTheProgram::~SignalsEndTheProgram()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::~StopSignals()
{
    // The notifier watches the descriptor, so it has to go before the descriptor is closed.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace ferrolink
