#pragma once

#include "samplehistory.h"

#include <QChartView>
#include <QColor>
#include <QList>
#include <QString>
#include <vector>

class QCategoryAxis;
class QLineSeries;
class QAbstractAxis;

namespace linkpanel {

// One chart of the Verlauf window: some traces of the sample history over a time axis labelled
// with the local wall-clock time. A trace is drawn in a colour of its own as line pieces
// between its gaps; its legend entry beside the plot shows or hides it.
class HistoryChart : public QChartView
{
    Q_OBJECT

public:
    enum class Style { Line, Steps };

    // yAxis belongs to the chart from here on and carries the title; unit follows the value
    // in the hover text.
    HistoryChart(const QString& title, QAbstractAxis* yAxis, QString unit,
                 QWidget* parent = nullptr);
    ~HistoryChart() override;

    // offset is added to every value (to set digital inputs apart).
    void addTrace(SampleHistory::Module module, Trace trace, const QString& name,
                  Style style = Style::Line, double offset = 0);
    // When set, the value axis widens beyond [low, high] to what is shown.
    void setAutoRange(double low, double high);

    // Shows from..to (the history's axis times) of the history.
    void refresh(const SampleHistory& history, qint64 from, qint64 to);

    // The plot area as laid out now, in the chart's coordinates.
    QRectF plotArea() const;
    // Where the axis labels and the legend leave the plot area, which differs from chart to
    // chart with their widths.
    QRectF naturalPlotArea();
    // Puts the plot area's left and right edges here, so that charts line up.
    void setPlotEdges(qreal left, qreal right);

    int traceCount() const { return static_cast<int>(m_traces.size()); }
    bool traceVisible(int index) const { return m_traces[static_cast<std::size_t>(index)].visible; }
    QColor traceColor(int index) const;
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
    void freePieces(TraceLine& line, std::size_t keep);
    void showTime(const SampleHistory& history, qint64 from, qint64 to);
    void showValues(double low, double high);
    void layOut();
    void toggle(TraceLine& line);
    void showHover(const TraceLine& line, const QPointF& point, bool state);

    QChart* m_chart; // the view's own once shown
    QCategoryAxis* m_timeAxis;
    QAbstractAxis* m_valueAxis;
    QString m_unit;
    bool m_autoRange = false;
    double m_low = 0;
    double m_high = 0;
    std::vector<TraceLine> m_traces;
    const SampleHistory* m_history = nullptr; // of the last refresh, for the hover's time
};

} // namespace linkpanel
