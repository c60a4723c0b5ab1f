#pragma once

#include "moduleconnection.h"
#include "modulecycle.h"
#include "pollingdriver.h"
#include "pollinglink.h"
#include "recordwriter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

namespace ferrolink {

// The polling of the "Automatik" page as its "Start" runs it, without the panels: the
// sequencer and the pump on the window's timers, the outputs and power as the check boxes and
// the track bar would set them, and one record written per finished module cycle. Unlike the
// window it keeps asking a slave that failed, and gives up a slave's answer after a time
// limit, so that an outage and the recovery after it are both in the record.
class PollRun : public QObject, private polling::PollingLink, private polling::CycleObserver
{
    Q_OBJECT

public:
    struct Settings
    {
        std::optional<int> slaveAddress; // empty: master cycles only
        bool outputs[2] = {true, true};  // as the window's check boxes start
        int power = 15;
        int answerTimeoutMs = 2000;       // for each slave answer, from its request
        std::optional<qint64> count;      // records to write, or
        std::optional<qint64> durationMs; // time to poll for
        bool exitOnUnplug = false;
    };

    // Writes to a bound module that keep failing this long (no access to its node, say) end
    // the polling: no cycle could ever finish.
    static constexpr int kFailingWritesMs = 5000;

    PollRun(ModuleConnection& connection, RecordWriter& writer, Settings settings,
            QObject* parent = nullptr);

    // Starts the polling; finished() follows with the exit code.
    void start();
    // Ends the polling now with exit code 0 (Ctrl+C, SIGTERM).
    void stop();
    // Opens the output path again, as log rotation asks after moving the file away (SIGHUP);
    // a path that cannot be opened ends the polling with exit code 1.
    void reopenOutput();

signals:
    void finished(int exitCode);

private:
    bool hasActiveDevice() const override;
    bool SendCommand(std::string_view text) override;
    bool slaveOutput(int address, int output) const override;
    int masterPowerLevel() const override;

    void cycleFinished(const polling::ModuleCycle& cycle) override;
    void finish(int exitCode);

    ModuleConnection& m_connection;
    RecordWriter& m_writer;
    Settings m_settings;
    polling::PollingDriver m_driver;
    QTimer m_durationTimer;
    QElapsedTimer m_elapsed;
    QElapsedTimer m_failingWrites; // valid from a failed write to the next good one
    bool m_finished = false;
};

} // namespace ferrolink
