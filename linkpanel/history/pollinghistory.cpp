/*
 * Turns the answers of the polling cycles into timed samples for the charts and passes finished
 * cycles on to the recording. answerTaken stores values as they arrive, while an unplugged module
 * or the end of polling breaks the lines of both modules with gaps. The master's last known inputs
 * are carried between answers until such a break. Times come from stampNow, so samples and gaps
 * share one axis.
 */
#include "pollinghistory.h"

#include "answertext.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>

namespace linkpanel {

namespace {

using Module = polling::PollingPanels::Module;

// An unknown input stays empty rather than becoming a 0.
std::optional<double> inputValue(const std::optional<bool>& input)
{
    return input ? std::optional<double>(*input ? 1.0 : 0.0) : std::nullopt;
}

// The millivolts as the panel shows them, rounded to its one decimal.
std::optional<double> millivolts(const std::optional<int>& raw, int reference)
{
    if (!raw)
        return std::nullopt;
    return QByteArray::fromStdString(polling::millivoltText(*raw, reference, ".")).toDouble();
}

std::optional<double> temperature(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = QByteArray::fromStdString(*text).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The gauge shows 0 to 100 whatever the module says.
std::optional<double> rssi(const std::optional<int>& percent)
{
    return percent ? std::optional<double>(std::clamp(*percent, 0, 100)) : std::nullopt;
}

} // namespace

PollingHistory::PollingHistory(QObject* parent)
    : PollingHistory([] { return QDateTime::currentMSecsSinceEpoch(); }, {}, parent)
{
}

// An empty monotonicMs selects the object's own elapsed timer; passing both clocks in lets a
// caller control the time.
PollingHistory::PollingHistory(Clock wallMs, Clock monotonicMs, QObject* parent)
    : QObject(parent), m_wallMs(std::move(wallMs)), m_monotonicMs(std::move(monotonicMs))
{
    m_started.start();
    if (!m_monotonicMs)
        m_monotonicMs = [this] { return m_started.elapsed(); };
}

qint64 PollingHistory::stampNow()
{
    return m_samples.stamp(m_wallMs(), m_monotonicMs());
}

void PollingHistory::answerTaken(polling::ModuleCycle::Answer answer,
                                 const polling::ModuleCycle& cycle)
{
    // Taken once, so that the five values of an Io answer share one time.
    const qint64 time = stampNow();
    const Module module = cycle.module;
    // Another slave's values are not the previous one's line going on.
    if (module == Module::Slave && cycle.address != m_slaveAddress) {
        // A change from address 3 to 7 breaks the slave's line; one from 0 to 7 does not.
        if (m_slaveAddress != 0)
            m_samples.addGap(Module::Slave, time);
        m_slaveAddress = cycle.address;
    }
    switch (answer) {
    case polling::ModuleCycle::Answer::Io: {
        std::array<std::optional<double>, 2> inputs{inputValue(cycle.input[0]),
                                                    inputValue(cycle.input[1])};
        // The master's answer without inputs blanks its channels only; the record keeps the
        // inputs empty, the chart goes on with what the panel still shows.
        if (module == Module::Master) {
            // One known input is enough to replace both kept ones, so an empty partner is kept as
            // empty too.
            if (inputs[0] || inputs[1])
                m_masterInputs = inputs;
            else
                inputs = m_masterInputs;
        }
        m_samples.add(module, Trace::Input1, time, inputs[0]);
        m_samples.add(module, Trace::Input2, time, inputs[1]);
        m_samples.add(module, Trace::Channel1, time,
                      millivolts(cycle.raw[0], cycle.analogReference));
        m_samples.add(module, Trace::Channel2, time,
                      millivolts(cycle.raw[1], cycle.analogReference));
        m_samples.add(module, Trace::Channel3, time,
                      millivolts(cycle.raw[2], cycle.analogReference));
        break;
    }
    case polling::ModuleCycle::Answer::Temperature:
        m_samples.add(module, Trace::Temperature, time, temperature(cycle.temperature));
        break;
    case polling::ModuleCycle::Answer::Rssi:
        m_samples.add(module, Trace::Rssi, time, rssi(cycle.rssiPercent));
        break;
    case polling::ModuleCycle::Answer::Power:
        return; // not plotted
    }
    emit samplesAdded();
}

void PollingHistory::cycleFinished(const polling::ModuleCycle& cycle)
{
    // The kept inputs must go as well, or a later master answer without inputs would bring the old
    // ones back after the gap.
    if (cycle.status == polling::ModuleCycle::Status::Unplugged) {
        // Both panels were blanked.
        m_masterInputs = {};
        const qint64 time = stampNow();
        m_samples.addGap(Module::Master, time);
        m_samples.addGap(Module::Slave, time);
        emit samplesAdded();
    }
    // Written whatever the status, unplugged cycles included.
    m_recording.write(cycle);
}

// Same break as for an unplugged module, but with no cycle to record. The slave address is kept,
// so the same slave coming back adds no second gap.
void PollingHistory::pollingStopped()
{
    m_masterInputs = {};
    const qint64 time = stampNow();
    m_samples.addGap(Module::Master, time);
    m_samples.addGap(Module::Slave, time);
    emit samplesAdded();
}

} // namespace linkpanel
