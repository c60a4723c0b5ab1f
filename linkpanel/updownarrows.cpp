/*
 * Turns arrow clicks and the Up and Down keys into single steps of a bounded position. Both inputs
 * reach step() through a button's clicked signal, and step() emits its own signal after moving.
 * Positions set from code are clamped but emit nothing.
 */
#include "updownarrows.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace linkpanel {

namespace {

QToolButton* makeArrow(QWidget* parent, const char* name, Qt::ArrowType arrow)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setArrowType(arrow);
    // Holding the mouse button down repeats clicked, so each repeat is a full step with its own
    // signal.
    button->setAutoRepeat(true);
    // The widget is one tab stop; the arrows only take mouse clicks.
    button->setFocusPolicy(Qt::NoFocus);
    // The arrows are smaller than a tool button likes to be: let the layout halve the height.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return button;
}

} // namespace

UpDownArrows::UpDownArrows(QWidget* parent)
    : QWidget(parent), m_up(makeArrow(this, "up", Qt::UpArrow)),
      m_down(makeArrow(this, "down", Qt::DownArrow))
{
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    connect(m_up, &QToolButton::clicked, this, [this] { step(Button::Up); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(Button::Down); });
}

void UpDownArrows::setMinimum(int minimum)
{
    // Keeps the limits in order, as std::clamp needs: with 0-100, a minimum of 120 gives 120-120
    // and position 120.
    setRange(minimum, std::max(minimum, m_maximum));
}

void UpDownArrows::setMaximum(int maximum)
{
    setRange(std::min(m_minimum, maximum), maximum);
}

void UpDownArrows::setPosition(int position)
{
    m_position = std::clamp(position, m_minimum, m_maximum);
}

void UpDownArrows::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        // Going through the button gives the key the same step and signal as a mouse click.
        m_up->click();
        break;
    case Qt::Key_Down:
        m_down->click();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void UpDownArrows::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // Clamps the old position against the new limits, so both must be stored first.
    setPosition(m_position);
}

void UpDownArrows::step(Button button)
{
    if (button == Button::Up && m_position < m_maximum)
        ++m_position;
    else if (button == Button::Down && m_position > m_minimum)
        --m_position;
    emit clicked(button);
}

} // namespace linkpanel
