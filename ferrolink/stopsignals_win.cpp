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
            QMetaObject::invokeMethod(stop, &StopSignals::stopRequested, Qt::QueuedConnection);
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void StopSignals::block() {}

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    receiver.store(this);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
    receiver.store(nullptr);
}

} // namespace ferrolink
