#pragma once

#include <QColor>
#include <QWidget>

namespace linkpanel {

// A circle filling the widget with a thin black outline: the digital input indicators.
class CircleShape : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)

public:
    // Starts filled with the palette's button colour, the "off" look of an indicator.
    explicit CircleShape(QWidget* parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    // Repaints only when the colour really changes.
    void setFillColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor;
};

} // namespace linkpanel
