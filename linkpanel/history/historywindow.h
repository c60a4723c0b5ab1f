#pragma once

#include "historychart.h"

#include <QTimer>
#include <QWidget>
#include <array>

class QComboBox;
class QLabel;
class QPushButton;

namespace linkpanel {

class PollingHistory;

// The "Verlauf" window: the polled values over time on a shared time axis, and the
// recording's controls. Follows the newest samples unless paused.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    explicit HistoryWindow(PollingHistory& history, QWidget* parent = nullptr);

    // Draws the shown span anew.
    void redraw();

    bool following() const { return !m_paused; }
    // The span shown, in the samples' axis times.
    qint64 shownFrom() const { return m_from; }
    qint64 shownTo() const { return m_to; }
    // The charts: signal strength, temperature, analog channels, digital inputs.
    HistoryChart* chart(int index) const { return m_charts[static_cast<std::size_t>(index)]; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildCharts();
    void alignPlotAreas();
    void rangeChosen(int index);
    void pauseClicked();
    void recordClicked();
    void zoom(qint64 centreMs, double factor);
    void showRecording();

    PollingHistory& m_history;
    QComboBox* m_range = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_record = nullptr;
    QLabel* m_recordInfo = nullptr;
    std::array<HistoryChart*, 4> m_charts{};
    QTimer m_follow;
    bool m_paused = false;
    qint64 m_spanMs = 0; // 0: everything kept
    qint64 m_from = 0;
    qint64 m_to = 0;
};

} // namespace linkpanel
