#pragma once

#include "samplehistory.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QAbstractAxis;

namespace linkpanel {

// One chart of the Verlauf window: some traces of the sample history over a local-time axis.
// A trace is drawn as line pieces between its gaps; its legend entry shows or hides it.
class HistoryChart : public QChartView
{
    Q_OBJECT

public:
    enum class Style { Line, Steps };

    // yAxis belongs to the chart from here on; unit follows the value in the hover text.
    HistoryChart(const QString& title, QAbstractAxis* yAxis, QString unit,
                 QWidget* parent = nullptr);
    ~HistoryChart() override;

    // offset is added to every value (to set digital inputs apart).
    void addTrace(SampleHistory::Module module, Trace trace, const QString& name,
                  Style style = Style::Line, double offset = 0);
    // When set, the value axis widens beyond [low, high] to what is shown.
    void setAutoRange(double low, double high);

    // Shows from..to (milliseconds since the epoch) of the history.
    void refresh(const SampleHistory& history, qint64 from, qint64 to);

    bool traceVisible(int index) const { return m_traces[static_cast<std::size_t>(index)].visible; }
    // Line pieces of a trace that hold points, for tests.
    int pieceCount(int index) const;
    QList<QPointF> piecePoints(int index, int piece) const;

signals:
    // The wheel turned over the chart at this time; factor > 1 widens the span.
    void zoomRequested(qint64 centreMs, double factor);

protected:
    void showEvent(QShowEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct TraceLine
    {
        SampleHistory::Module module;
        Trace trace;
        QString name;
        Style style;
        double offset;
        bool visible = true;
        std::vector<QLineSeries*> pieces; // the first carries the legend entry
    };

    QLineSeries* newPiece(TraceLine& line);
    void toggle(TraceLine& line);
    void showHover(const TraceLine& line, const QPointF& point, bool state);

    QChart* m_chart; // the view's own once shown
    QDateTimeAxis* m_timeAxis;
    QAbstractAxis* m_valueAxis;
    QString m_unit;
    bool m_autoRange = false;
    double m_low = 0;
    double m_high = 0;
    std::vector<TraceLine> m_traces;
};

} // namespace linkpanel
