#include "stopsignals.h"

#include <mutex>
#include <windows.h>

namespace ferrolink {

namespace {
// The console calls its handler on a thread of its own and knows no context: the one live
// StopSignals object is where the handler passes the event on, under the lock that its
// destructor takes too.
std::mutex receiverLock;
StopSignals* receiver = nullptr;

// Set while no StopSignals lives: what a handler that asked for a stop waits for. One for the
// whole run, so that no handler waits on a handle closed meanwhile.
HANDLE stopDone()
{
    static const HANDLE done = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    return done;
}

// Asks the live StopSignals for a stop; false when none lives.
bool askForStop()
{
    const std::lock_guard lock(receiverLock);
    if (!receiver)
        return false;
    QMetaObject::invokeMethod(receiver, &StopSignals::requestStop, Qt::QueuedConnection);
    return true;
}

BOOL WINAPI consoleHandler(DWORD event)
{
    return StopSignals::onConsoleEvent(event);
}
} // namespace

int StopSignals::onConsoleEvent(unsigned long event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        askForStop();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (!askForStop())
            return FALSE;
        WaitForSingleObject(stopDone(), kEndWaitMs);
        return TRUE;
    default:
        return FALSE;
    }
}

void StopSignals::block() {}

// No SIGHUP on Windows: nothing rotates a file that a program holds open there.
StopSignals::StopSignals(HangUp hangUp, QObject* parent) : QObject(parent), m_hangUp(hangUp)
{
    ResetEvent(stopDone());
    {
        const std::lock_guard lock(receiverLock);
        receiver = this;
    }
    SetConsoleCtrlHandler(&consoleHandler, TRUE);
}

bool StopSignals::stopped()
{
    return m_stopped;
}

void StopSignals::requestStop()
{
    m_stopped = true;
    emit stopRequested();
}

// Without a StopSignals the console's own handler ends the program already.
SignalsEndTheProgram::SignalsEndTheProgram() = default;
SignalsEndTheProgram::~SignalsEndTheProgram() = default;

StopSignals::~StopSignals()
{
    {
        const std::lock_guard lock(receiverLock);
        receiver = nullptr;
    }
    // The command has ended in order: a handler waiting for that returns, and Windows ends the
    // program.
    SetEvent(stopDone());
    SetConsoleCtrlHandler(&consoleHandler, FALSE);
}

} // namespace ferrolink
