#pragma once

#include <QObject>
#ifndef Q_OS_WIN
#include <QSocketNotifier>
#include <memory>
#endif

namespace ferrolink {

// SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's closing) as an event of
// the event loop, so that a command ends in order (records written, ports closed) instead of
// being killed mid-write. block() must run before any thread starts.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Blocks both signals for the whole process; the threads started later inherit that.
    // Nothing to do on Windows, where the console's events come on a thread of their own.
    static void block();

    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
#ifndef Q_OS_WIN
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
#endif
};

} // namespace ferrolink
