#include "circleshape.h"

#include <QPainter>
#include <QPalette>

namespace linkpanel {

CircleShape::CircleShape(QWidget* parent)
    : QWidget(parent), m_fillColor(palette().color(QPalette::Button))
{
}

void CircleShape::setFillColor(const QColor& color)
{
    if (color == m_fillColor)
        return;
    m_fillColor = color;
    update();
}

void CircleShape::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(m_fillColor);
    // Half a pixel in, so the whole outline lies inside the widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace linkpanel
