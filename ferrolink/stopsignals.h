#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace ferrolink {

// SIGINT and SIGTERM as an event of the event loop, so that a command ends in order (records
// written, ports closed) instead of being killed mid-write. block() must run before any thread
// starts.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    // Blocks both signals for the whole process; the threads started later inherit that.
    static void block();

    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested();

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace ferrolink
