#pragma once

#include <QProcess>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

// Makes a process a test starts end with the test: a test that aborts (QTest's time-out, a
// crash) runs no destructor, and a simulator, broker or gateway left behind would run on and
// hold its socket, port or module for the tests after it.
inline void endWithTest(QProcess& process)
{
#ifdef Q_OS_LINUX
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    Q_UNUSED(process);
#endif
}
