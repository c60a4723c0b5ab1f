#pragma once

#include <QWidget>

class QToolButton;

namespace linkpanel {

// Two stacked arrow buttons that step a bounded position, like a spin box without its field.
class UpDownArrows : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int position READ position WRITE setPosition)

public:
    enum class Button { Up, Down };
    Q_ENUM(Button)

    // Range 0-100 at position 0 until set otherwise.
    explicit UpDownArrows(QWidget* parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    int position() const { return m_position; }

    // A minimum above the maximum raises the maximum to it; the position is clamped.
    void setMinimum(int minimum);
    // A maximum below the minimum lowers the minimum to it; the position is clamped.
    void setMaximum(int maximum);
    // Clamped into the range.
    void setPosition(int position);

signals:
    // After every click of an arrow, also one that left the position at its limit; the
    // position has already been stepped when this is emitted.
    void clicked(linkpanel::UpDownArrows::Button button);

protected:
    // The Up and Down keys act as the arrows when the widget has the focus.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setRange(int minimum, int maximum);
    void step(Button button);

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_position = 0;
};

} // namespace linkpanel
