#include "historychart.h"

#include "axisticks.h"

#include <QCategoryAxis>
#include <QDateTime>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QToolTip>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>
#include <iterator>

namespace linkpanel {

namespace {
constexpr double kWheelStep = 1.25; // span change per notch
constexpr int kMinBuckets = 100;
// A lowest and a highest value every four pixels still shows every spike, and keeps the
// points to lay out few enough for a day to redraw smoothly.
constexpr double kPixelsPerBucket = 4;
const QMargins kMargins(4, 2, 4, 2);
// A value label's height and a half per tick keeps every tick's label.
constexpr double kValueTickSpacing = 1.5;
// Distinct also for the colour-blind (Okabe and Ito), then two more.
const QColor kTraceColors[] = {QColor(0x00, 0x72, 0xB2), QColor(0xD5, 0x5E, 0x00),
                               QColor(0x00, 0x9E, 0x73), QColor(0xCC, 0x79, 0xA7),
                               QColor(0xE6, 0x9F, 0x00), QColor(0x56, 0xB4, 0xE9),
                               QColor(0x00, 0x00, 0x00), QColor(0x8C, 0x56, 0x4B)};
} // namespace

HistoryChart::HistoryChart(const QString& title, QAbstractAxis* yAxis, QString unit,
                           QWidget* parent)
    : QChartView(parent), m_chart(new QChart), m_timeAxis(new QCategoryAxis), m_valueAxis(yAxis),
      m_unit(std::move(unit))
{
    QChart* chart = m_chart;
    // Title in the axis and legend beside the plot: above it they take its height.
    m_valueAxis->setTitleText(title);
    m_valueAxis->setTitleFont(m_valueAxis->labelsFont());
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(kMargins);
    m_timeAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_valueAxis, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing, false);
    setMinimumHeight(150);
}

void HistoryChart::addTrace(SampleHistory::Module module, Trace trace, const QString& name,
                            Style style, double offset)
{
    m_traces.push_back({module, trace, name, style, offset, true, {}});
    TraceLine& line = m_traces.back();
    QLineSeries* first = newPiece(line);
    QPen pen = first->pen();
    pen.setColor(kTraceColors[(m_traces.size() - 1) % std::size(kTraceColors)]);
    first->setPen(pen);
    const QList<QLegendMarker*> markers = m_chart->legend()->markers(first);
    const std::size_t index = m_traces.size() - 1;
    for (QLegendMarker* marker : markers) {
        marker->setVisible(true);
        connect(marker, &QLegendMarker::clicked, this, [this, index] { toggle(m_traces[index]); });
    }
}

QLineSeries* HistoryChart::newPiece(TraceLine& line)
{
    auto* piece = new QLineSeries;
    piece->setName(line.name);
    m_chart->addSeries(piece);
    piece->attachAxis(m_timeAxis);
    piece->attachAxis(m_valueAxis);
    if (!line.pieces.empty()) {
        piece->setPen(line.pieces.front()->pen());
        piece->setVisible(line.visible);
        for (QLegendMarker* marker : m_chart->legend()->markers(piece))
            marker->setVisible(false);
    }
    const TraceLine* owner = &line;
    const std::size_t index = static_cast<std::size_t>(owner - m_traces.data());
    connect(piece, &QLineSeries::hovered, this, [this, index](const QPointF& point, bool state) {
        showHover(m_traces[index], point, state);
    });
    line.pieces.push_back(piece);
    return piece;
}

void HistoryChart::freePieces(TraceLine& line, std::size_t keep)
{
    // The first piece carries the legend entry.
    keep = std::max<std::size_t>(1, keep);
    while (line.pieces.size() > keep) {
        QLineSeries* piece = line.pieces.back();
        line.pieces.pop_back();
        m_chart->removeSeries(piece);
        delete piece;
    }
}

void HistoryChart::setAutoRange(double low, double high)
{
    m_autoRange = true;
    m_low = low;
    m_high = high;
}

void HistoryChart::refresh(const SampleHistory& history, qint64 from, qint64 to)
{
    m_history = &history;
    const int buckets =
        std::max(kMinBuckets, static_cast<int>(plotArea().width() / kPixelsPerBucket));
    double low = m_low;
    double high = m_high;
    std::vector<std::vector<QList<QPointF>>> lines;
    for (const TraceLine& line : m_traces) {
        const std::vector<SamplePoint> points =
            history.thinned(line.module, line.trace, from, to, buckets);
        std::vector<QList<QPointF>>& runs = lines.emplace_back(1);
        // A point alone between gaps draws no line: it takes no piece.
        for (const SamplePoint& p : points) {
            if (p.gap) {
                if (runs.back().size() > 1)
                    runs.emplace_back();
                else
                    runs.back().clear();
                continue;
            }
            const double y = p.value + line.offset;
            const auto x = static_cast<qreal>(p.timeMs);
            if (line.style == Style::Steps && !runs.back().isEmpty())
                runs.back().append(QPointF(x, runs.back().back().y()));
            runs.back().append(QPointF(x, y));
            if (line.visible && p.timeMs >= from && p.timeMs <= to && std::isfinite(y)) {
                low = std::min(low, y);
                high = std::max(high, y);
            }
        }
        if (runs.back().size() < 2) {
            runs.back().clear();
            if (runs.size() > 1)
                runs.pop_back();
        }
    }

    // Every change of a series or an axis lays out the lines anew: empty the lines before
    // the axes move, so that the new points are laid out once only.
    for (TraceLine& line : m_traces) {
        for (QLineSeries* piece : line.pieces)
            piece->clear();
    }
    showTime(history, from, to);
    showValues(low, high);
    for (std::size_t t = 0; t < m_traces.size(); ++t) {
        TraceLine& line = m_traces[t];
        const std::vector<QList<QPointF>>& runs = lines[t];
        // Pieces no longer needed go: a day of gaps would otherwise keep thousands.
        freePieces(line, runs.size());
        while (line.pieces.size() < runs.size())
            newPiece(line);
        for (std::size_t i = 0; i < runs.size(); ++i)
            line.pieces[i]->replace(runs[i]);
    }
}

void HistoryChart::showTime(const SampleHistory& history, qint64 from, qint64 to)
{
    const QFontMetricsF metrics(m_timeAxis->labelsFont());
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00 00"));
    const int maxLabels = std::max(1, static_cast<int>(plotArea().width() / labelWidth));
    const std::vector<TimeTick> ticks = timeTicks(history, from, to, maxLabels);
    for (const QString& label : m_timeAxis->categoriesLabels())
        m_timeAxis->remove(label);
    m_timeAxis->setRange(static_cast<qreal>(from), static_cast<qreal>(to));
    m_timeAxis->setStartValue(static_cast<qreal>(from));
    for (const TimeTick& tick : ticks)
        m_timeAxis->append(tick.label, static_cast<qreal>(tick.axisMs));
}

void HistoryChart::showValues(double low, double high)
{
    auto* axis = qobject_cast<QValueAxis*>(m_valueAxis);
    if (!axis || qobject_cast<QCategoryAxis*>(axis))
        return; // bands have their own places
    if (!m_autoRange) {
        low = axis->min();
        high = axis->max();
    }
    const QFontMetricsF metrics(axis->labelsFont());
    const int intervals =
        static_cast<int>(plotArea().height() / (metrics.height() * kValueTickSpacing));
    const double step = valueTickStep(low, high, intervals);
    if (m_autoRange)
        axis->setRange(std::floor(low / step) * step, std::ceil(high / step) * step);
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
}

QRectF HistoryChart::plotArea() const
{
    const QRectF area = m_chart->plotArea();
    // Not laid out yet: about the view's size.
    return area.isEmpty() ? QRectF(QPointF(0, 0), QSizeF(size()) * 0.7) : area;
}

QRectF HistoryChart::naturalPlotArea()
{
    m_chart->setPlotArea(QRectF());
    layOut();
    return m_chart->plotArea();
}

void HistoryChart::setPlotEdges(qreal left, qreal right)
{
    const QRectF natural = m_chart->plotArea();
    m_chart->setPlotArea(QRectF(left, natural.top(), right - left, natural.height()));
    layOut();
}

void HistoryChart::layOut()
{
    // A plot area set by hand moves the series only; the axes follow a new layout.
    if (QGraphicsLayout* layout = m_chart->layout()) {
        layout->invalidate();
        layout->activate();
    }
}

QColor HistoryChart::traceColor(int index) const
{
    return m_traces[static_cast<std::size_t>(index)].pieces.front()->color();
}

int HistoryChart::pieceCount(int index) const
{
    int count = 0;
    for (const QLineSeries* piece : m_traces[static_cast<std::size_t>(index)].pieces)
        count += piece->count() > 0 ? 1 : 0;
    return count;
}

QList<QPointF> HistoryChart::piecePoints(int index, int piece) const
{
    return m_traces[static_cast<std::size_t>(index)]
        .pieces[static_cast<std::size_t>(piece)]
        ->points();
}

void HistoryChart::toggle(TraceLine& line)
{
    line.visible = !line.visible;
    for (QLineSeries* piece : line.pieces)
        piece->setVisible(line.visible);
    // A hidden series hides its legend entry too; keep it, greyed, to click again.
    for (QLegendMarker* marker : m_chart->legend()->markers(line.pieces.front())) {
        marker->setVisible(true);
        QColor colour = marker->labelBrush().color();
        colour.setAlphaF(line.visible ? 1.0F : 0.4F);
        marker->setLabelBrush(colour);
    }
}

void HistoryChart::showHover(const TraceLine& line, const QPointF& point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    const QLocale locale;
    const double value = point.y() - line.offset;
    const auto axisMs = static_cast<qint64>(point.x());
    const QString time =
        QDateTime::fromMSecsSinceEpoch(m_history ? m_history->wallTime(axisMs) : axisMs)
            .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    const QString text =
        line.style == Style::Steps
            ? QStringLiteral("%1: %2\n%3").arg(line.name).arg(value >= 0.5 ? 1 : 0).arg(time)
            : QStringLiteral("%1: %2 %3\n%4")
                  .arg(line.name, locale.toString(value, 'f', 1), m_unit, time);
    QToolTip::showText(QCursor::pos(), text, this);
}

HistoryChart::~HistoryChart()
{
    if (chart() != m_chart)
        delete m_chart;
}

void HistoryChart::showEvent(QShowEvent* event)
{
    // Given to the view only once it has its traces: a chart shown before its series were
    // added leaves its time labels out.
    if (chart() != m_chart) {
        // The view hands back the empty chart it was made with instead of deleting it.
        QChart* empty = chart();
        setChart(m_chart);
        delete empty;
    }
    QChartView::showEvent(event);
}

void HistoryChart::wheelEvent(QWheelEvent* event)
{
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const QPointF value =
        m_chart->mapToValue(m_chart->mapFromScene(mapToScene(event->position().toPoint())));
    emit zoomRequested(static_cast<qint64>(value.x()), std::pow(kWheelStep, -notches));
    event->accept();
}

} // namespace linkpanel
