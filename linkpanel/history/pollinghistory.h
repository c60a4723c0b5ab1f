#pragma once

#include "modulecycle.h"
#include "recording.h"
#include "samplehistory.h"

#include <QElapsedTimer>
#include <QObject>
#include <array>
#include <functional>
#include <optional>

namespace linkpanel {

// What the polling leaves behind: the samples the Verlauf window plots, one per answer as the
// panels took it, and the recording of the finished cycles. The sequencer's cycle observer.
class PollingHistory : public QObject, public polling::CycleObserver
{
    Q_OBJECT

public:
    // Milliseconds: since the epoch for the wall clock, since any fixed start for the other.
    using Clock = std::function<qint64()>;

    explicit PollingHistory(QObject* parent = nullptr);
    PollingHistory(Clock wallMs, Clock monotonicMs, QObject* parent = nullptr);

    const SampleHistory& samples() const { return m_samples; }
    // Only for a benchmark or test that fills a day at once.
    SampleHistory& samples() { return m_samples; }
    Recording& recording() { return m_recording; }

    void cycleFinished(const polling::ModuleCycle& cycle) override;
    void answerTaken(polling::ModuleCycle::Answer answer,
                     const polling::ModuleCycle& cycle) override;
    void pollingStopped() override;

    // The samples' axis time now.
    qint64 axisNow() const { return m_samples.axisTime(m_wallMs(), m_monotonicMs()); }

signals:
    void samplesAdded();

private:
    qint64 stampNow();

    QElapsedTimer m_started;
    Clock m_wallMs;
    Clock m_monotonicMs;
    SampleHistory m_samples;
    Recording m_recording;
    int m_slaveAddress = 0; // of the slave whose samples the slave traces hold
    // The master panel's inputs as it shows them: a master "kein" answer leaves them.
    std::array<std::optional<double>, 2> m_masterInputs;
};

} // namespace linkpanel
