#pragma once

#include <QObject>
#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <memory>
#endif

namespace ferrolink {

// SIGINT, SIGTERM and SIGHUP (on Windows Ctrl+C, Ctrl+Break and the console's closing) as
// events of the event loop, so that a command ends in order (records written, ports closed)
// instead of being killed mid-write. block() must run before any thread starts.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    // What SIGHUP asks for: the end, as the other two, or that output files be opened again
    // (log rotation moved them away).
    enum class HangUp { Stops, Reopens };

    // Blocks the signals for the whole process; the threads started later inherit that.
    // Nothing to do on Windows, where the console's events come on a thread of their own.
    static void block();

    explicit StopSignals(HangUp hangUp = HangUp::Stops, QObject* parent = nullptr);
    ~StopSignals() override;

    // Asks for a stop, as the signals do.
    void requestStop();
    // Whether a stop was asked for, by a signal that came meanwhile too.
    bool stopped();
#ifdef Q_OS_WIN
    // The console's handler, on the thread the console starts for it. When the console is
    // closed or the session ends, Windows ends the program as soon as the handler returns:
    // it returns once the stop it asked for is done (the StopSignals gone), or after
    // kEndWaitMs, by when Windows ends the program anyway.
    static int onConsoleEvent(unsigned long event);
    static constexpr unsigned long kEndWaitMs = 5000;
#endif

signals:
    void stopRequested();
    void reopenRequested();

private:
    HangUp m_hangUp;
    bool m_stopped = false;
#ifndef Q_OS_WIN
    void takeSignals();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
#endif
};

// While it lives, the signals end the program at once, as they end other programs: for waits
// of the main thread in which nothing is half done, such as reading an input file that turns
// out to be a FIFO. Made and destroyed on the main thread.
class SignalsEndTheProgram
{
public:
    SignalsEndTheProgram();
    ~SignalsEndTheProgram();
    SignalsEndTheProgram(const SignalsEndTheProgram&) = delete;
    SignalsEndTheProgram& operator=(const SignalsEndTheProgram&) = delete;
};

} // namespace ferrolink
