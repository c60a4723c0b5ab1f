#include "stopsignals.h"

#include <atomic>
#include <windows.h>

namespace ferrolink {

namespace {
// The console calls its handler on a thread of its own and knows no context: the one live
// StopSignals object is where the handler passes the event on.
std::atomic<StopSignals*> receiver{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (StopSignals* stop = receiver.load())
            QMetaObject::invokeMethod(stop, &StopSignals::requestStop, Qt::QueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void StopSignals::block() {}

// No SIGHUP on Windows: nothing rotates a file that a program holds open there.
StopSignals::StopSignals(HangUp hangUp, QObject* parent) : QObject(parent), m_hangUp(hangUp)
{
    receiver.store(this);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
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
    SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
    receiver.store(nullptr);
}

} // namespace ferrolink
