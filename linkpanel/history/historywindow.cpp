/*
 * Puts four charts over one shared time span, with the controls for range, pause and recording.
 * The span m_from..m_to is the state everything turns on: redraw hands it to each chart and then
 * lines up their plot areas. While following, redraw works the span out anew from the newest time
 * and m_spanMs; while paused it leaves the span alone, and the range and zoom handlers move it
 * themselves. The timer that beats redraw is started when the window is shown unpaused or
 * following resumes, and stopped on hiding or pausing.
 */
#include "historywindow.h"

#include "pollinghistory.h"
#include "recordingdialogs.h"

#include <QCategoryAxis>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace linkpanel {

namespace {

using Module = SampleHistory::Module;

constexpr qint64 kMinute = 60 * 1000;
struct RangeChoice
{
    const char* text;
    qint64 spanMs; // 0: everything kept
};
constexpr RangeChoice kRanges[] = {
    {"1 min", kMinute}, {"10 min", 10 * kMinute}, {"1 h", 60 * kMinute}, {"alle", 0}};
// Index into kRanges, so the window opens with 10 minutes.
constexpr int kDefaultRange = 1;
constexpr int kFollowMs = 1000;
// Floor for zooming and for "alle", which would otherwise have no width while there are no
// samples.
constexpr qint64 kShortestSpanMs = 5000;

// The tick count includes both ends: 0..50 with 6 ticks puts them 10 apart. This holds only until
// the chart's first refresh, which sets a round tick interval to suit its height. The axis has no
// parent here; the chart it is passed to takes it over.
QValueAxis* valueAxis(double low, double high, int ticks)
{
    auto* axis = new QValueAxis;
    axis->setRange(low, high);
    axis->setTickCount(ticks);
    axis->setLabelFormat(QStringLiteral("%d"));
    return axis;
}

} // namespace

HistoryWindow::HistoryWindow(PollingHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), m_history(history)
{
    setObjectName(QStringLiteral("Verlauf"));
    setWindowTitle(QStringLiteral("Verlauf"));

    m_range = new QComboBox;
    m_range->setObjectName(QStringLiteral("cb_Zeitraum"));
    for (const RangeChoice& choice : kRanges)
        m_range->addItem(QString::fromUtf8(choice.text));
    m_pause = new QPushButton(QStringLiteral("Anhalten"));
    m_pause->setObjectName(QStringLiteral("b_Anhalten"));
    m_record = new QPushButton;
    m_record->setObjectName(QStringLiteral("b_Aufzeichnung"));
    m_recordInfo = new QLabel;
    m_recordInfo->setObjectName(QStringLiteral("l_Aufzeichnung"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Zeitraum:")));
    controls->addWidget(m_range);
    controls->addWidget(m_pause);
    controls->addSpacing(16);
    controls->addWidget(m_record);
    controls->addWidget(m_recordInfo, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    buildCharts();
    for (HistoryChart* chart : m_charts)
        layout->addWidget(chart, 1);
    resize(900, 760);

    // Set by hand because activated comes only from the user's choice, not from setCurrentIndex.
    // Both lines must name the same entry.
    m_spanMs = kRanges[kDefaultRange].spanMs;
    m_range->setCurrentIndex(kDefaultRange);
    connect(m_range, &QComboBox::activated, this, &HistoryWindow::rangeChosen);
    connect(m_pause, &QPushButton::clicked, this, &HistoryWindow::pauseClicked);
    connect(m_record, &QPushButton::clicked, this, &HistoryWindow::recordClicked);
    connect(&m_history.recording(), &Recording::changed, this, &HistoryWindow::showRecording);
    // Following redraws on a steady beat rather than on every answer, which keeps the cost
    // of an open window small and lets the axis move on while nothing comes.
    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &HistoryWindow::redraw);
    // The record button and its label were made without text and get it here.
    showRecording();
}

void HistoryWindow::buildCharts()
{
    // No automatic range: the stored percentages are already clamped to 0..100.
    auto* rssi = new HistoryChart(QString::fromUtf8("Signalstärke (%)"), valueAxis(0, 100, 5),
                                  QStringLiteral("%"));
    // A trace's colour comes from its place in the order of addTrace calls, so adding Master first
    // here and below gives it the same colour in both charts.
    rssi->addTrace(Module::Master, Trace::Rssi, QStringLiteral("Master"));
    rssi->addTrace(Module::Slave, Trace::Rssi, QStringLiteral("Slave"));

    auto* temperature = new HistoryChart(QString::fromUtf8("Temperatur (°C)"), valueAxis(0, 50, 6),
                                         QString::fromUtf8("°C"));
    temperature->addTrace(Module::Master, Trace::Temperature, QStringLiteral("Master"));
    temperature->addTrace(Module::Slave, Trace::Temperature, QStringLiteral("Slave"));
    // The least range shown; values outside widen it to whole ticks. With ticks 10 apart, a
    // reading of 53 raises the top to 60.
    temperature->setAutoRange(0, 50);

    auto* analog = new HistoryChart(QStringLiteral("Analog (mV)"), valueAxis(0, 2500, 6),
                                    QStringLiteral("mV"));
    for (const Module module : {Module::Master, Module::Slave}) {
        const QString name = module == Module::Master ? QStringLiteral("Master Kanal %1")
                                                      : QStringLiteral("Slave Kanal %1");
        analog->addTrace(module, Trace::Channel1, name.arg(1));
        analog->addTrace(module, Trace::Channel2, name.arg(2));
        analog->addTrace(module, Trace::Channel3, name.arg(3));
    }
    analog->setAutoRange(0, 2500);

    // Each input on its own band: 0 at the bottom of the band, 1 at its top. Short band names
    // keep the value labels narrow; the legend has the long names.
    auto* bands = new QCategoryAxis;
    bands->setStartValue(-0.25);
    const QStringList bandNames{"M1", "M2", "S1", "S2"};
    const QStringList names{"Master In 1", "Master In 2", "Slave In 1", "Slave In 2"};
    // Each label closes a band 1.5 high, at 1.25, 2.75, 4.25 and 5.75. M2 therefore spans
    // 1.25..2.75, and its trace, offset by 1.5, runs between 1.5 and 2.5 with a quarter free on
    // either side. The offsets below must stay at band * 1.5.
    for (int band = 0; band < names.size(); ++band)
        bands->append(bandNames[band], band * 1.5 + 1.25);
    bands->setRange(-0.25, 5.75);
    auto* inputs = new HistoryChart(QString::fromUtf8("Eingänge"), bands, QString());
    inputs->addTrace(Module::Master, Trace::Input1, names[0], HistoryChart::Style::Steps, 0);
    inputs->addTrace(Module::Master, Trace::Input2, names[1], HistoryChart::Style::Steps, 1.5);
    inputs->addTrace(Module::Slave, Trace::Input1, names[2], HistoryChart::Style::Steps, 3);
    inputs->addTrace(Module::Slave, Trace::Input2, names[3], HistoryChart::Style::Steps, 4.5);

    m_charts = {rssi, temperature, analog, inputs};
    for (HistoryChart* chart : m_charts) {
        connect(chart, &HistoryChart::zoomRequested, this, &HistoryWindow::zoom);
    }
}

void HistoryWindow::redraw()
{
    const SampleHistory& samples = m_history.samples();
    if (!m_paused) {
        // axisNow moves the end on while no answers come; the newest sample wins if it lies later.
        m_to = std::max<qint64>(samples.newestTime().value_or(0), m_history.axisNow());
        // A span of 0 reaches back to the oldest sample. With none kept the difference is 0 and
        // the shortest span takes over.
        const qint64 span =
            m_spanMs > 0
                ? m_spanMs
                : std::max<qint64>(kShortestSpanMs, m_to - samples.oldestTime().value_or(m_to));
        m_from = m_to - span;
    }
    for (HistoryChart* chart : m_charts)
        chart->refresh(samples, m_from, m_to);
    // Has to follow the refresh, since new value labels can change the width an axis needs.
    alignPlotAreas();
}

void HistoryWindow::alignPlotAreas()
{
    // The value labels and the legends differ in width from chart to chart: narrow the plot
    // areas to the narrowest, so that one time stands above the same time in every chart.
    qreal left = 0;
    qreal right = std::numeric_limits<qreal>::max();
    // Measuring needs a pass of its own: a chart placed at once would miss a narrower one after
    // it. Left edges of 40, 62, 71 and 30 give 71 for all four.
    for (HistoryChart* chart : m_charts) {
        const QRectF natural = chart->naturalPlotArea();
        left = std::max(left, natural.left());
        right = std::min(right, natural.right());
    }
    for (HistoryChart* chart : m_charts)
        chart->setPlotEdges(left, right);
}

void HistoryWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While hidden there is no need to draw; showEvent does it at the new size.
    if (isVisible())
        redraw();
}

void HistoryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Drawn at once, as the timer first fires a full interval later. A paused window shows its
    // kept span again.
    redraw();
    if (!m_paused)
        m_follow.start();
}

void HistoryWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_follow.stop();
}

void HistoryWindow::rangeChosen(int index)
{
    m_spanMs = kRanges[index].spanMs;
    // When following, redraw derives both ends from m_spanMs, so only the paused view needs its
    // start moved here.
    if (m_paused) {
        // The paused view keeps its end and takes the new span.
        const qint64 span =
            m_spanMs > 0 ? m_spanMs : m_to - m_history.samples().oldestTime().value_or(m_to);
        m_from = m_to - std::max<qint64>(kShortestSpanMs, span);
    }
    redraw();
}

void HistoryWindow::pauseClicked()
{
    // Pausing just stops the updates, so the span stays as last drawn. Going on jumps to the
    // newest time, with the width last chosen or zoomed to, even if that was during the pause.
    m_paused = !m_paused;
    m_pause->setText(m_paused ? QStringLiteral("Weiter") : QStringLiteral("Anhalten"));
    if (m_paused) {
        m_follow.stop();
    } else {
        m_follow.start();
        redraw();
    }
}

// A factor below 1 narrows the span. When following, the end stays at the newest time and centreMs
// plays no part.
void HistoryWindow::zoom(qint64 centreMs, double factor)
{
    const qint64 span = std::max<qint64>(
        kShortestSpanMs, static_cast<qint64>(static_cast<double>(m_to - m_from) * factor));
    if (m_paused) {
        // Around the point under the mouse.
        const double share = m_to > m_from ? static_cast<double>(centreMs - m_from) /
                                                 static_cast<double>(m_to - m_from)
                                           : 0.5;
        // Keeps the time under the mouse at the same share of the width. With 0..10000 shown,
        // centre 2500 and factor 0.8, the span is 8000 and the share 0.25, which gives 500..8500.
        m_from = centreMs - static_cast<qint64>(share * static_cast<double>(span));
        m_to = m_from + span;
    }
    // The width for following, from now on a fixed length even if everything was shown before.
    m_spanMs = std::min<qint64>(span, SampleHistory::kKeptMs);
    redraw();
}

// The button's text is not changed here; showRecording does that on Recording::changed.
void HistoryWindow::recordClicked()
{
    Recording& recording = m_history.recording();
    if (recording.isActive())
        recording.stop();
    else
        askAndStartRecording(this, recording);
}

void HistoryWindow::showRecording()
{
    const Recording& recording = m_history.recording();
    if (!recording.isActive()) {
        m_record->setText(QStringLiteral("Aufzeichnung starten..."));
        m_recordInfo->setText(QStringLiteral("Keine Aufzeichnung"));
        return;
    }
    m_record->setText(QStringLiteral("Aufzeichnung beenden"));
    m_recordInfo->setText(QStringLiteral("%1: %2 Datensätze")
                              .arg(QFileInfo(recording.fileName()).fileName())
                              .arg(recording.recordCount()));
    // The label has room for the bare file name only, so the name with its path goes here.
    m_recordInfo->setToolTip(recording.fileName());
}

} // namespace linkpanel
