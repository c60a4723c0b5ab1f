#include "pollrun.h"

#include "exitcode.h"
#include "standardoutput.h"
#include "systemmessage.h"
#include "writeerror.h"

#include <QDateTime>
#include <QTextStream>

namespace ferrolink {

PollRun::PollRun(ModuleConnection& connection, RecordWriter& writer, Settings settings,
                 QObject* parent)
    : QObject(parent), m_connection(connection), m_writer(writer), m_settings(settings),
      m_driver(connection.ring(), *this,
               {polling::PollingDriver::Pace::Tick, m_settings.answerTimeoutMs})
{
    m_durationTimer.setSingleShot(true);
    connect(&m_durationTimer, &QTimer::timeout, this, [this] { finish(kDone); });
    m_driver.sequencer().setCycleObserver(this);
}

void PollRun::start()
{
    polling::PollingSequencer& sequencer = m_driver.sequencer();
    sequencer.setDropsFailingSlave(false);
    if (m_settings.slaveAddress)
        sequencer.setSlaveAddress(*m_settings.slaveAddress);
    sequencer.setSlavePolling(m_settings.slaveAddress.has_value());
    sequencer.setState(polling::PollingSequencer::kMasterCycleStart);
    m_elapsed.start();
    if (m_settings.durationMs)
        m_durationTimer.start(static_cast<int>(*m_settings.durationMs));
    m_driver.start();
}

void PollRun::stop()
{
    finish(kDone);
}

void PollRun::reopenOutput()
{
    if (m_finished || m_writer.reopen())
        return;
    QTextStream(&StandardOutput::errors())
        << "ferrolink: reopening " << m_writer.fileName() << ": " << m_writer.errorString() << '\n';
    finish(kFailed);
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
        QTextStream(&StandardOutput::errors()) << "ferrolink: "
                                               << QString::fromLocal8Bit(linkpanel::writeErrorLine(
                                                      code, linkpanel::systemMessage(code)))
                                               << '\n';
        QMetaObject::invokeMethod(
            this, [this] { finish(kFailed); }, Qt::QueuedConnection);
    }
    return false;
}

// The same outputs for every slave polled.
bool PollRun::slaveOutput(int, int output) const
{
    return m_settings.outputs[output == 1 ? 0 : 1];
}

int PollRun::masterPowerLevel() const
{
    return m_settings.power;
}

void PollRun::cycleFinished(const polling::ModuleCycle& cycle)
{
    if (m_finished)
        return;
    if (!m_writer.write(Record{QDateTime::currentDateTime(), m_elapsed.elapsed(), cycle})) {
        QTextStream(&StandardOutput::errors()) << "ferrolink: writing " << m_writer.fileName()
                                               << ": " << m_writer.errorString() << '\n';
        finish(kFailed);
        return;
    }
    if (cycle.status == polling::ModuleCycle::Status::Unplugged && m_settings.exitOnUnplug) {
        QTextStream(&StandardOutput::errors()) << "ferrolink: the master module went away\n";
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
    // Set before the signal goes out, so a call of stop() from a receiver returns at once and
    // finished() is emitted once.
    m_finished = true;
    m_durationTimer.stop();
    m_driver.stop();
    emit finished(exitCode);
}

} // namespace ferrolink
