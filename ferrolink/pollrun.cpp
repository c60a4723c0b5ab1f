#include "pollrun.h"

#include "exitcode.h"
#include "outputpump.h"
#include "systemmessage.h"
#include "writeerror.h"

#include <QDateTime>
#include <QTextStream>

namespace ferrolink {

PollRun::PollRun(ModuleConnection& connection, RecordWriter& writer, Settings settings,
                 QObject* parent)
    : QObject(parent), m_connection(connection), m_writer(writer), m_settings(settings),
      m_sequencer(connection.ring(), *this)
{
    m_pumpTimer.setInterval(linkpanel::kPumpIntervalMs);
    m_sequencerTimer.setInterval(linkpanel::PollingSequencer::kTickIntervalMs);
    m_durationTimer.setSingleShot(true);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(m_settings.answerTimeoutMs);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] { m_sequencer.answerTimedOut(); });
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] {
        // The pump only counts the reply wait down while the sequencer runs.
        linkpanel::pumpTick(m_connection.ring(), false);
    });
    connect(&m_sequencerTimer, &QTimer::timeout, this, [this] { m_sequencer.tick(); });
    connect(&m_durationTimer, &QTimer::timeout, this, [this] { finish(kDone); });
    m_sequencer.setCycleObserver(this);
}

void PollRun::start()
{
    m_sequencer.setDropsFailingSlave(false);
    if (m_settings.slaveAddress)
        m_sequencer.setSlaveAddress(*m_settings.slaveAddress);
    m_sequencer.setSlavePolling(m_settings.slaveAddress.has_value());
    m_sequencer.setState(linkpanel::PollingSequencer::kMasterCycleStart);
    m_elapsed.start();
    if (m_settings.durationMs)
        m_durationTimer.start(static_cast<int>(*m_settings.durationMs));
    m_pumpTimer.start();
    m_sequencerTimer.start();
}

void PollRun::stop()
{
    finish(kDone);
}

bool PollRun::hasActiveDevice() const
{
    return m_connection.module().isBound();
}

bool PollRun::SendCommand(std::string_view text)
{
    linkpanel::ModuleBinding& module = m_connection.module();
    if (module.send(text)) {
        m_failingWrites.invalidate();
        m_answerTimer.start(); // lines that are not the answer do not extend it
        return true;
    }
    if (!module.isBound()) {
        m_failingWrites.invalidate();
        return false;
    }
    // A module being pulled fails its writes until its removal is seen; only failures that
    // outlast that are the polling's end.
    if (!m_failingWrites.isValid()) {
        m_failingWrites.start();
    } else if (m_failingWrites.elapsed() > kFailingWritesMs) {
        const auto code = static_cast<unsigned>(module.lastError());
        QTextStream(stderr) << "ferrolink: "
                            << QString::fromLocal8Bit(
                                   linkpanel::writeErrorLine(code, linkpanel::systemMessage(code)))
                            << '\n';
        QMetaObject::invokeMethod(
            this, [this] { finish(kFailed); }, Qt::QueuedConnection);
    }
    return false;
}

bool PollRun::slaveOutput(int output) const
{
    return m_settings.outputs[output == 1 ? 0 : 1];
}

int PollRun::masterPowerLevel() const
{
    return m_settings.power;
}

void PollRun::cycleFinished(const linkpanel::ModuleCycle& cycle)
{
    if (m_finished)
        return;
    if (!m_writer.write(Record{QDateTime::currentDateTime(), m_elapsed.elapsed(), cycle})) {
        QTextStream(stderr) << "ferrolink: writing " << m_writer.fileName() << ": "
                            << m_writer.errorString() << '\n';
        finish(kFailed);
        return;
    }
    if (cycle.status == linkpanel::ModuleCycle::Status::Unplugged && m_settings.exitOnUnplug) {
        QTextStream(stderr) << "ferrolink: the master module went away\n";
        finish(kFailed);
        return;
    }
    if (m_settings.count && m_writer.recordCount() >= *m_settings.count)
        finish(kDone);
}

void PollRun::finish(int exitCode)
{
    if (m_finished)
        return;
    m_finished = true;
    m_pumpTimer.stop();
    m_sequencerTimer.stop();
    m_durationTimer.stop();
    m_answerTimer.stop();
    m_sequencer.setState(linkpanel::PollingSequencer::kIdle);
    emit finished(exitCode);
}

} // namespace ferrolink
